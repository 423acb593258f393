// The registered type libraries through which some of the proxy's interfaces dispatch.
#pragma once

#include "onvif.h"
#include "onviftqv.h"

namespace onviftqv {

// The proxy's own interfaces.
struct OnvifLibrary {
    static const GUID& Id() { return LIBID_ONVIFLib; }
    static constexpr WORD major = 1;
    static constexpr WORD minor = 0;
};

} // namespace onviftqv
