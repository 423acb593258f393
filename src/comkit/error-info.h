// ISupportErrorInfo for a class that sets error information on the calls of the listed interfaces. No state.
#pragma once

#include <windows.h>

#include <oaidl.h>

#include "comkit/object.h"

namespace comkit {

template <class... Interfaces>
class SupportsErrorInfo : public ISupportErrorInfo {
public:
    using ComkitIds = Ids<ISupportErrorInfo>;

    HRESULT STDMETHODCALLTYPE InterfaceSupportsErrorInfo(REFIID iid) override
    {
        return Ids<Interfaces...>::Has(iid) ? S_OK : S_FALSE;
    }
};

} // namespace comkit
