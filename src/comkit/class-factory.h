// The class factory of a creatable comkit class: plain or aggregated objects, and the server lock. Any thread.
#pragma once

#include <windows.h>

#include <unknwn.h>

#include "comkit/object.h"

namespace comkit {

template <class T>
class ClassFactory : public FreeThreadedObject<ClassFactory<T>, IClassFactory> {
public:
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** out) override
    {
        return Create<T>(outer, iid, out);
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override
    {
        if (lock)
            Module::Lock();
        else
            Module::Unlock();
        return S_OK;
    }
};

} // namespace comkit
