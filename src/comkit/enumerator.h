// The standard enumerator interfaces (IEnumVARIANT, IEnumConnections and the like) over a source that is read by
// index. The enumerator keeps a position, not an iterator, so items added to the source while it lives are seen and
// never invalidate it. One thread at a time uses one enumerator; Clone gives another at the same position.
//
// A Source is copyable and has: ULONG Count() const; HRESULT Get(ULONG index, Item* out) const, which fills an item
// that the caller then owns; and static void Clear(Item&), which frees one.
#pragma once

#include <windows.h>

#include "comkit/object.h"

namespace comkit {

template <class IEnum, class Item, class Source>
class Enumerator : public Object<Enumerator<IEnum, Item, Source>, IEnum> {
public:
    explicit Enumerator(Source source, ULONG position = 0) : m_source(std::move(source)), m_position(position) {}

    HRESULT STDMETHODCALLTYPE Next(ULONG count, Item* items, ULONG* fetched) override
    {
        if (fetched)
            *fetched = 0;
        if (count == 0)
            return S_OK;
        if (!items || (!fetched && count > 1))
            return E_POINTER;
        ULONG done = 0;
        while (done < count && m_position < m_source.Count()) {
            const HRESULT got = m_source.Get(m_position, &items[done]);
            if (FAILED(got)) {
                for (ULONG n = 0; n < done; ++n)
                    Source::Clear(items[n]);
                m_position -= done;
                return got;
            }
            ++m_position;
            ++done;
        }
        if (fetched)
            *fetched = done;
        return done == count ? S_OK : S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE Skip(ULONG count) override
    {
        const ULONG total = m_source.Count();
        const ULONG left = m_position < total ? total - m_position : 0;
        const ULONG skipped = count < left ? count : left; // stops at the end
        m_position += skipped;
        return skipped == count ? S_OK : S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE Reset() override
    {
        m_position = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Clone(IEnum** clone) override
    {
        return Return(clone, [&] { return Ptr<IEnum>(Make<Enumerator>(m_source, m_position).Get()); });
    }

private:
    Source m_source;
    ULONG m_position;
};

} // namespace comkit
