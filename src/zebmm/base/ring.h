// A ring of objects linked in both directions through two of their members, held by a pointer to its first object,
// null when the ring is empty. The heaps keep their segments and pages in such rings; the ring's owner guards it.
#pragma once

namespace zebmm {

template <class T, T* T::*Next, T* T::*Prev>
struct Ring {
    // Links item behind before, which is in the ring; into an empty ring, item goes alone.
    static void InsertBehind(T*& first, T* item, T* before)
    {
        if (!first) {
            first = item->*Next = item->*Prev = item;
            return;
        }
        item->*Prev = before;
        item->*Next = before->*Next;
        (before->*Next)->*Prev = item;
        before->*Next = item;
    }

    static void Append(T*& first, T* item) { InsertBehind(first, item, first ? first->*Prev : nullptr); }

    // Clears item's links, which tells that it is in no ring.
    static void Remove(T*& first, T* item)
    {
        if (item->*Next == item) {
            first = nullptr;
        } else {
            (item->*Prev)->*Next = item->*Next;
            (item->*Next)->*Prev = item->*Prev;
            if (first == item)
                first = item->*Next;
        }
        item->*Next = item->*Prev = nullptr;
    }

    // Calls visit for each object from the first, in ring order; visit may not change the ring.
    template <class Visit>
    static void ForEach(T* first, Visit visit)
    {
        for (auto* item = first; item; item = item->*Next == first ? nullptr : item->*Next)
            visit(item);
    }
};

} // namespace zebmm
