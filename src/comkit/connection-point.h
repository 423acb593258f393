// Connection points: the sinks that callers advise on an object, and the container that finds them. Advise, Unadvise
// and the firing take the point's own lock only to change or copy the sink list; sinks are called outside it, so a sink
// may unadvise itself or advise another during its own call. Any thread.
//
//     class Stream : public comkit::FreeThreadedObject<Stream, IStream2, comkit::ConnectionPointContainer<Stream>> {
//         comkit::ConnectionPoint<IDispatch> m_events{*this, DIID_IStreamEvents};
//         IConnectionPoint* ConnectionPointAt(std::size_t index) { return index == 0 ? &m_events : nullptr; }
//     };
#pragma once

#include <windows.h>

#include <ocidl.h>
#include <olectl.h>

#include <vector>

#include "comkit/enumerator.h"
#include "comkit/lock.h"
#include "comkit/object.h"

namespace comkit {

namespace detail {

struct ConnectionsSource {
    Ptr<IUnknown> keep; // the object whose point this is
    std::vector<CONNECTDATA> connections;
    ULONG Count() const noexcept { return static_cast<ULONG>(connections.size()); }
    HRESULT Get(ULONG index, CONNECTDATA* out) const noexcept
    {
        *out = connections[index];
        out->pUnk->AddRef();
        return S_OK;
    }
    static void Clear(CONNECTDATA& data) noexcept { data.pUnk->Release(); }
    ConnectionsSource() = default;
    ConnectionsSource(const ConnectionsSource& other) : keep(other.keep), connections(other.connections)
    {
        for (auto& data : connections)
            data.pUnk->AddRef();
    }
    ConnectionsSource& operator=(const ConnectionsSource&) = delete;
    ~ConnectionsSource()
    {
        for (auto& data : connections)
            data.pUnk->Release();
    }
};

struct PointsSource {
    Ptr<IUnknown> keep;
    std::vector<IConnectionPoint*> points;
    ULONG Count() const noexcept { return static_cast<ULONG>(points.size()); }
    HRESULT Get(ULONG index, IConnectionPoint** out) const noexcept
    {
        *out = points[index];
        (*out)->AddRef();
        return S_OK;
    }
    static void Clear(IConnectionPoint*& point) noexcept { point->Release(); }
};

} // namespace detail

// One outgoing interface. Sink is the C++ type through which the sinks are called: the interface itself, or IDispatch
// for a dispatch interface. The point lives inside its object and shares its reference count.
template <class Sink>
class ConnectionPoint final : public IConnectionPoint {
public:
    ConnectionPoint(IConnectionPointContainer& owner, REFIID iid) : m_owner(owner), m_iid(iid) {}
    ConnectionPoint(const ConnectionPoint&) = delete;
    ConnectionPoint& operator=(const ConnectionPoint&) = delete;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        if (!IsEqualIID(iid, IID_IUnknown) && !IsEqualIID(iid, IID_IConnectionPoint))
            return E_NOINTERFACE;
        *out = static_cast<IConnectionPoint*>(this);
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return m_owner.AddRef(); }
    ULONG STDMETHODCALLTYPE Release() override { return m_owner.Release(); }

    HRESULT STDMETHODCALLTYPE GetConnectionInterface(IID* iid) override
    {
        if (!iid)
            return E_POINTER;
        *iid = m_iid;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetConnectionPointContainer(IConnectionPointContainer** container) override
    {
        if (!container)
            return E_POINTER;
        *container = &m_owner;
        m_owner.AddRef();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Advise(IUnknown* sink, DWORD* cookie) override
    {
        if (cookie)
            *cookie = 0;
        if (!sink || !cookie)
            return E_POINTER;
        Ptr<Sink> typed;
        if (FAILED(sink->QueryInterface(m_iid, typed.PutVoid())) || !typed)
            return CONNECT_E_CANNOTCONNECT;
        return Guard([&] {
            const Locked locked(m_lock);
            for (std::size_t slot = 0; slot < m_sinks.size(); ++slot) {
                if (!m_sinks[slot]) {
                    m_sinks[slot] = std::move(typed);
                    *cookie = static_cast<DWORD>(slot + 1);
                    return S_OK;
                }
            }
            if (m_sinks.size() >= 0xFFFFFFFEu)
                return CONNECT_E_ADVISELIMIT;
            m_sinks.push_back(std::move(typed));
            *cookie = static_cast<DWORD>(m_sinks.size());
            return S_OK;
        });
    }
    HRESULT STDMETHODCALLTYPE Unadvise(DWORD cookie) override
    {
        Ptr<Sink> gone; // released after the lock
        const Locked locked(m_lock);
        if (cookie == 0 || cookie > m_sinks.size() || !m_sinks[cookie - 1])
            return CONNECT_E_NOCONNECTION;
        gone = std::move(m_sinks[cookie - 1]);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE EnumConnections(IEnumConnections** connections) override
    {
        return Return(connections, [&] {
            detail::ConnectionsSource source;
            source.keep = Ptr<IUnknown>(&m_owner);
            {
                const Locked locked(m_lock);
                for (std::size_t slot = 0; slot < m_sinks.size(); ++slot) {
                    if (m_sinks[slot]) {
                        source.connections.push_back({m_sinks[slot].Get(), static_cast<DWORD>(slot + 1)});
                        m_sinks[slot]->AddRef();
                    }
                }
            }
            using Enum = Enumerator<IEnumConnections, CONNECTDATA, detail::ConnectionsSource>;
            return Ptr<IEnumConnections>(Make<Enum>(std::move(source)).Get());
        });
    }

    // Calls call(Sink*) for the sink of each slot in turn, holding the lock only while it takes one, so that firing
    // allocates nothing; gives the HRESULT of the last call (S_OK when there is no sink). A sink that fails doesn't
    // keep the others from their call.
    template <class Call>
    HRESULT Fire(Call&& call) const
    {
        HRESULT last = S_OK;
        for (std::size_t slot = 0;; ++slot) {
            Ptr<Sink> sink;
            {
                const Locked locked(m_lock);
                if (slot >= m_sinks.size())
                    return last;
                sink = m_sinks[slot];
            }
            if (sink)
                last = call(sink.Get());
        }
    }

    // Releases every sink (an object's final release).
    void Clear() noexcept
    {
        std::vector<Ptr<Sink>> gone;
        const Locked locked(m_lock);
        gone.swap(m_sinks);
    }

private:
    IConnectionPointContainer& m_owner;
    const IID m_iid;
    mutable Lock m_lock;
    std::vector<Ptr<Sink>> m_sinks; // a cookie is its slot plus one; an unadvised slot is empty and used again
};

// IConnectionPointContainer of class D, which gives its points by position: IConnectionPoint* ConnectionPointAt(index),
// null past the last.
template <class D>
class ConnectionPointContainer : public IConnectionPointContainer {
public:
    using ComkitIds = Ids<IConnectionPointContainer>;

    HRESULT STDMETHODCALLTYPE FindConnectionPoint(REFIID iid, IConnectionPoint** point) override
    {
        if (!point)
            return E_POINTER;
        *point = nullptr;
        for (std::size_t index = 0;; ++index) {
            IConnectionPoint* candidate = static_cast<D*>(this)->ConnectionPointAt(index);
            if (!candidate)
                return CONNECT_E_NOCONNECTION;
            IID own{};
            if (candidate->GetConnectionInterface(&own) >= 0 && IsEqualIID(own, iid)) {
                candidate->AddRef();
                *point = candidate;
                return S_OK;
            }
        }
    }
    HRESULT STDMETHODCALLTYPE EnumConnectionPoints(IEnumConnectionPoints** points) override
    {
        return Return(points, [&] {
            detail::PointsSource source;
            source.keep = Ptr<IUnknown>(static_cast<IConnectionPointContainer*>(this));
            for (std::size_t index = 0; auto* point = static_cast<D*>(this)->ConnectionPointAt(index); ++index)
                source.points.push_back(point);
            using Enum = Enumerator<IEnumConnectionPoints, IConnectionPoint*, detail::PointsSource>;
            return Ptr<IEnumConnectionPoints>(Make<Enum>(std::move(source)).Get());
        });
    }
};

} // namespace comkit
