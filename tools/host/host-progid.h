// Makes an object of the registered in-process server by its ProgID, as a host does. Any thread of an apartment
// calls it.
#pragma once

#include <windows.h>

#include <objbase.h>

#include "comkit/ptr.h"

namespace host {

// Null when the ProgID is not registered or the object could not be made.
template <class I>
comkit::Ptr<I> CreateByProgId(const wchar_t* progId)
{
    CLSID clsid{};
    comkit::Ptr<I> object;
    if (SUCCEEDED(CLSIDFromProgID(progId, &clsid)))
        CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, __uuidof(I), object.PutVoid());
    return object;
}

} // namespace host
