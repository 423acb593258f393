#include "comkit/registration.h"

#include <objbase.h>

namespace comkit {
namespace {

HRESULT FromStatus(LSTATUS status)
{
    return status == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(static_cast<DWORD>(status));
}

// Sets a REG_SZ value (the default one when name is null) of a key below HKEY_CLASSES_ROOT, making the key.
HRESULT SetText(const std::wstring& key, const wchar_t* name, const std::wstring& value)
{
    HKEY handle = nullptr;
    LSTATUS status =
        RegCreateKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &handle, nullptr);
    if (status != ERROR_SUCCESS)
        return FromStatus(status);
    status = RegSetValueExW(handle, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                            static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(handle);
    return FromStatus(status);
}

HRESULT MakeKey(const std::wstring& key)
{
    HKEY handle = nullptr;
    const LSTATUS status =
        RegCreateKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &handle, nullptr);
    if (status == ERROR_SUCCESS)
        RegCloseKey(handle);
    return FromStatus(status);
}

HRESULT DeleteTree(const std::wstring& key)
{
    const LSTATUS status = RegDeleteTreeW(HKEY_CLASSES_ROOT, key.c_str());
    if (status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND)
        return S_OK;
    return FromStatus(status);
}

} // namespace

std::wstring GuidText(const GUID& guid)
{
    wchar_t text[40] = {};
    StringFromGUID2(guid, text, 40);
    return text;
}

std::wstring ThisModulePath()
{
    HMODULE module = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&ThisModulePath), &module);
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(module, path.data(), static_cast<DWORD>(path.size()));
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

HRESULT RegisterServerClass(const ClassRow& row, const std::wstring& serverPath) noexcept
{
    try {
        const std::wstring clsid = row.clsidText ? row.clsidText : GuidText(*row.clsid);
        const std::wstring classKey = L"CLSID\\" + clsid;
        const std::wstring progId = row.progId;
        const std::wstring independent = row.independentProgId;
        const std::wstring name = row.friendlyName;
        HRESULT code = S_OK;
        const auto step = [&](HRESULT result) {
            if (SUCCEEDED(code))
                code = result;
        };
        step(SetText(progId, nullptr, name));
        step(SetText(progId + L"\\CLSID", nullptr, clsid));
        step(SetText(independent, nullptr, name));
        step(SetText(independent + L"\\CLSID", nullptr, clsid));
        step(SetText(independent + L"\\CurVer", nullptr, progId));
        step(MakeKey(L"CLSID"));
        step(DeleteTree(classKey));
        step(SetText(classKey, nullptr, name));
        step(SetText(classKey + L"\\ProgID", nullptr, progId));
        step(SetText(classKey + L"\\VersionIndependentProgID", nullptr, independent));
        step(MakeKey(classKey + L"\\Programmable"));
        step(SetText(classKey + L"\\InprocServer32", nullptr, serverPath));
        step(SetText(classKey + L"\\InprocServer32", L"ThreadingModel", row.threadingModel));
        step(SetText(classKey, L"AppID", L""));
        if (row.typeLibrary)
            step(SetText(classKey + L"\\TypeLib", nullptr, GuidText(*row.typeLibrary)));
        return code;
    } catch (...) {
        return E_OUTOFMEMORY;
    }
}

HRESULT UnregisterServerClass(const ClassRow& row) noexcept
{
    try {
        HRESULT code = DeleteTree(row.progId);
        if (SUCCEEDED(code))
            code = DeleteTree(row.independentProgId);
        if (SUCCEEDED(code))
            code = DeleteTree(L"CLSID\\" + GuidText(*row.clsid));
        return code;
    } catch (...) {
        return E_OUTOFMEMORY;
    }
}

} // namespace comkit
