// A sink advised on a connection point of the DLL's object for as long as the Advice lives, as a host holds one. The
// thread that makes it destroys it.
#pragma once

#include <windows.h>

#include <ocidl.h>

#include "comkit/ptr.h"

namespace host {

class Advice {
public:
    Advice(IUnknown* source, REFIID iid, IUnknown* sink)
    {
        comkit::Ptr<IConnectionPointContainer> container;
        if (FAILED(source->QueryInterface(IID_IConnectionPointContainer, container.PutVoid())) ||
            FAILED(container->FindConnectionPoint(iid, m_point.Put())) || FAILED(m_point->Advise(sink, &m_cookie)))
            m_point.Reset();
    }
    ~Advice()
    {
        if (m_point)
            m_point->Unadvise(m_cookie);
    }
    Advice(const Advice&) = delete;
    Advice& operator=(const Advice&) = delete;
    // False when the object refused the sink.
    explicit operator bool() const { return static_cast<bool>(m_point); }

private:
    comkit::Ptr<IConnectionPoint> m_point;
    DWORD m_cookie = 0;
};

} // namespace host
