// The registered type libraries through which the module's objects dispatch and name their classes: each is its
// identifier and version, loaded by LoadRegTypeLib when a caller first asks for type information. Constants only.
#pragma once

#include <windows.h>

#include "ombvopen.h"
#include "onvif.h"
#include "onviftqv.h"
#include "rvk.h"

namespace zebmm::com {

template <const GUID& Identifier, WORD Major = 1, WORD Minor = 0>
struct TypeLibrary {
    static const GUID& Id() { return Identifier; }
    static constexpr WORD major = Major;
    static constexpr WORD minor = Minor;
};

// The module's own library: its classes, the second device-information interface and the camera controller.
using ModuleLibrary = TypeLibrary<LIBID_ONVIFTQVLib>;
// The host's common device-model library: the collections and the inputs that name no class.
using RvkLibrary = TypeLibrary<LIBID_RVKLib>;
// The host's stream library: stream items and their collections.
using HostLibrary = TypeLibrary<LIBID_OMBVOPENLib>;
// The proxy's own interfaces: video sources, profiles and their configurations.
using OnvifLibrary = TypeLibrary<LIBID_ONVIFLib>;

} // namespace zebmm::com
