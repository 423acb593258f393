// A first-in-first-out queue that keeps its first N items inside the object and puts further ones into a list that it
// creates only then. One thread at a time uses a queue; nothing is locked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <list>
#include <memory>
#include <new>
#include <utility>

namespace zebbase {

// The live items are the cells [head, tail) followed by the overflow list, in order of arrival. Once tail reaches N
// every new item goes to the list; the cells are used again when the queue has become empty.
template <typename T, size_t N>
class InlineQueue {
public:
    InlineQueue() = default;
    InlineQueue(InlineQueue&& other) noexcept { TakeCells(other); }
    InlineQueue& operator=(InlineQueue&& other) noexcept
    {
        if (this == &other)
            return *this;
        DestroyRange(m_head, m_tail);
        m_overflow.reset();
        TakeCells(other);
        return *this;
    }
    InlineQueue(const InlineQueue&) = delete;
    InlineQueue& operator=(const InlineQueue&) = delete;
    ~InlineQueue() { DestroyRange(m_head, m_tail); }

    void PushBack(const T& item) { EmplaceBack(item); }
    void PushBack(T&& item) { EmplaceBack(std::move(item)); }

    // Without arguments the new item is value-initialised, for the caller to fill in place.
    template <typename... Args>
    T& EmplaceBack(Args&&... args)
    {
        if (m_tail < N) {
            T* item = new (Cell(m_tail)) T(std::forward<Args>(args)...);
            ++m_tail;
            return *item;
        }
        if (!m_overflow)
            m_overflow = std::make_unique<std::list<T>>();
        return m_overflow->emplace_back(std::forward<Args>(args)...);
    }

    // The queue must not be empty.
    void PopFront()
    {
        if (m_head < m_tail) {
            Cell(m_head)->~T();
            ++m_head;
        } else {
            m_overflow->pop_front();
        }
        if (m_head == m_tail && (!m_overflow || m_overflow->empty()))
            m_head = m_tail = 0;
    }

    T& Front() { return m_head < m_tail ? *Cell(m_head) : m_overflow->front(); }
    const T& Front() const { return m_head < m_tail ? *Cell(m_head) : m_overflow->front(); }

    bool Empty() const { return m_head == m_tail && (!m_overflow || m_overflow->empty()); }
    size_t Size() const { return static_cast<size_t>(m_tail - m_head) + (m_overflow ? m_overflow->size() : 0); }
    size_t CellsInUse() const { return static_cast<size_t>(m_tail - m_head); }

    // Destroys the items of the cells [first, last) and forgets them, together with the overflow list when the range
    // reaches the tail.
    void DestroyRange(uint64_t first, uint64_t last)
    {
        for (uint64_t i = first; i < last; ++i)
            Cell(i)->~T();
        if (first == m_head && last == m_tail) {
            m_overflow.reset();
            m_head = m_tail = 0;
        }
    }

    // Destroys every item.
    void Clear() { DestroyRange(m_head, m_tail); }

    // Move-constructs the item of one cell into another, unused one and destroys the source item.
    static void MoveElement(T* target, T* source)
    {
        new (target) T(std::move(*source));
        source->~T();
    }

    template <bool Const>
    class Iterator {
        using Queue = std::conditional_t<Const, const InlineQueue, InlineQueue>;
        using ListIterator =
            std::conditional_t<Const, typename std::list<T>::const_iterator, typename std::list<T>::iterator>;

    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = T;
        using difference_type = std::ptrdiff_t;
        using pointer = std::conditional_t<Const, const T*, T*>;
        using reference = std::conditional_t<Const, const T&, T&>;

        Iterator() = default;
        Iterator(Queue* queue, uint64_t cell, ListIterator item) : m_queue(queue), m_cell(cell), m_item(item) {}

        reference operator*() const { return m_cell < m_queue->m_tail ? *m_queue->Cell(m_cell) : *m_item; }
        pointer operator->() const { return &**this; }
        Iterator& operator++()
        {
            if (m_cell < m_queue->m_tail)
                ++m_cell;
            else
                ++m_item;
            return *this;
        }
        Iterator operator++(int)
        {
            Iterator before = *this;
            ++*this;
            return before;
        }
        bool operator==(const Iterator& other) const { return m_cell == other.m_cell && m_item == other.m_item; }

    private:
        Queue* m_queue = nullptr;
        uint64_t m_cell = 0;
        ListIterator m_item{};
    };
    using iterator = Iterator<false>;
    using const_iterator = Iterator<true>;

    iterator begin() { return {this, m_head, m_overflow ? m_overflow->begin() : typename std::list<T>::iterator{}}; }
    iterator end() { return {this, m_tail, m_overflow ? m_overflow->end() : typename std::list<T>::iterator{}}; }
    const_iterator begin() const
    {
        return {this, m_head, m_overflow ? m_overflow->cbegin() : typename std::list<T>::const_iterator{}};
    }
    const_iterator end() const
    {
        return {this, m_tail, m_overflow ? m_overflow->cend() : typename std::list<T>::const_iterator{}};
    }

private:
    T* Cell(uint64_t index) { return std::launder(reinterpret_cast<T*>(m_cells + index * sizeof(T))); }
    const T* Cell(uint64_t index) const
    {
        return std::launder(reinterpret_cast<const T*>(m_cells + index * sizeof(T)));
    }

    void TakeCells(InlineQueue& other) noexcept
    {
        m_overflow = std::move(other.m_overflow);
        m_head = other.m_head;
        m_tail = other.m_tail;
        for (uint64_t i = m_head; i < m_tail; ++i)
            MoveElement(Cell(i), other.Cell(i));
        other.m_head = other.m_tail = 0;
    }

    alignas(T) unsigned char m_cells[N * sizeof(T)];
    uint64_t m_head = 0;
    uint64_t m_tail = 0;
    std::unique_ptr<std::list<T>> m_overflow;
};

} // namespace zebbase
