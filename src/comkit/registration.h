// The registry rows of a creatable class of an in-process server, under HKEY_CLASSES_ROOT: its ProgIDs, its CLSID key
// with the server's path, threading model, AppID and type library. Called by DllRegisterServer and
// DllUnregisterServer, on one thread at a time.
#pragma once

#include <windows.h>

#include <string>

namespace comkit {

struct ClassRow {
    const CLSID* clsid;
    const wchar_t* progId;            // "Vendor.Class.1"
    const wchar_t* independentProgId; // "Vendor.Class"
    const wchar_t* friendlyName;
    const GUID* typeLibrary;
    const wchar_t* threadingModel;      // "both", "free", "apartment"
    const wchar_t* clsidText = nullptr; // the CLSID as the rows' values write it; its registry text form when null
};

// Writes the rows; the CLSID key and its "Programmable" key are deleted and made afresh, so that registering twice
// leaves one set. Gives the first failure.
HRESULT RegisterServerClass(const ClassRow& row, const std::wstring& serverPath) noexcept;

// Removes both ProgIDs and the CLSID key with everything below them; HKEY_CLASSES_ROOT\CLSID stays. Keys that are
// already gone are no failure.
HRESULT UnregisterServerClass(const ClassRow& row) noexcept;

// The full path of the module (DLL or program) that holds this code.
std::wstring ThisModulePath();

// A GUID in registry text form, with braces.
std::wstring GuidText(const GUID& guid);

} // namespace comkit
