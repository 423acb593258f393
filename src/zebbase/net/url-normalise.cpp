#include "zebbase/net/url-normalise.h"

#include "zebbase/net/host.h"

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <vector>

namespace zebbase {
namespace {

constexpr auto npos = std::wstring::npos;

// Whether the needle stands at that position; never past the end of the text.
bool HasAt(std::wstring_view text, std::size_t position, std::wstring_view needle)
{
    return position <= text.size() && text.substr(position).starts_with(needle);
}

void LowerScheme(std::wstring& text)
{
    const auto colon = text.find(L':');
    for (std::size_t i = 0; i < colon && i < text.size(); ++i) {
        if (text[i] >= L'A' && text[i] <= L'Z')
            text[i] = static_cast<wchar_t>(text[i] - L'A' + L'a');
    }
}

void RemoveTrailingSlash(std::wstring& text)
{
    if (!text.empty() && text.back() == L'/')
        text.pop_back();
}

// From after the drive's ':' or the share's "\\", whichever comes first, '\' becomes '/'.
void ConvertBackslashes(std::wstring& text)
{
    LowerScheme(text);
    const auto schemeColon = text.find(L':');
    const auto driveColon = text.find(L':', schemeColon + 1);
    const auto share = text.find(L"\\\\");
    auto begin = std::min(driveColon == npos ? npos : driveColon + 1, share == npos ? npos : share + 2);
    if (begin == npos)
        begin = schemeColon;
    for (auto i = begin; i < text.size(); ++i) {
        if (text[i] == L'\\')
            text[i] = L'/';
    }
}

bool NormaliseFileForms(std::wstring& text, std::size_t s)
{
    const bool driveBackslash = text.find(L":\\") != npos;
    const bool share = HasAt(text, s, L"://\\\\");
    if (!driveBackslash && text.find(L"://\\\\") == npos && text.rfind(L":/") == s) {
        // A drive alone, as in file://C:, which ends at its ':'.
        if (text.size() == 9 && s + 5 == text.size() && HasAt(text, s + 4, L":")) {
            text += L'\\';
            ConvertBackslashes(text);
        } else {
            LowerScheme(text);
            RemoveTrailingSlash(text);
        }
        return true;
    }
    if (HasAt(text, s + 4, L":\\")) {
        ConvertBackslashes(text);
        return true;
    }
    const auto tripleSlash = text.find(L":///");
    if (tripleSlash != npos &&
        (HasAt(text, tripleSlash + 5, L":\\") || (!driveBackslash && text.find(L":/", s + 1) != npos))) {
        text.erase(tripleSlash + 1, 1);
        ConvertBackslashes(text);
        return true;
    }
    if (share) {
        ConvertBackslashes(text);
        const auto server = text.substr(s + 5, text.find(L'/', s + 5) - (s + 5));
        if (!Host(server).IsValid())
            return false;
        text.erase(s + 3, 2);
        return true;
    }
    LowerScheme(text);
    RemoveTrailingSlash(text);
    return true;
}

// Resolves "." and ".." in the path from its first '/' on, in one pass. A ".." above the first segment refuses the
// text, and so does a first segment of "." or ".." with more behind it.
bool RemoveDotSegments(std::wstring& text, std::size_t first)
{
    std::vector<std::wstring_view> kept;
    const auto path = std::wstring_view(text).substr(first + 1);
    for (std::size_t begin = 0; begin <= path.size();) {
        const auto end = std::min(path.find(L'/', begin), path.size());
        const auto segment = path.substr(begin, end - begin);
        if (begin == 0 && end < path.size() && (segment == L"." || segment == L".."))
            return false;
        if (segment == L"..") {
            if (kept.empty())
                return false;
            kept.pop_back();
        } else if (segment != L".") {
            kept.push_back(segment);
        }
        begin = end + 1;
    }
    std::wstring resolved = text.substr(0, first);
    for (const auto segment : kept) {
        resolved += L'/';
        resolved += segment;
    }
    text = std::move(resolved);
    return true;
}

// One pass. Its result may still change in another pass: a ".." can take away the drive that let a '\' stand, and a
// trailing '/' can come to the end once another has gone.
std::optional<std::wstring> NormaliseOnce(std::wstring text)
{
    if (text.empty())
        return std::nullopt;
    for (const auto c : text) {
        if (static_cast<std::uint32_t>(c) < 0x20)
            return std::nullopt;
    }
    const auto s = text.find(L"://");
    if (s == 0)
        return std::nullopt;
    if (s == npos)
        return text;
    if (text.find(L'\\') != npos && text.find(L":\\") == npos && text.find(L"://\\\\") == npos)
        return std::nullopt;
    if (!NormaliseFileForms(text, s))
        return std::nullopt;

    const std::wstring_view afterScheme = std::wstring_view(text).substr(s + 2);
    if (afterScheme.starts_with(L"/../") || afterScheme.starts_with(L"/./"))
        return std::nullopt;
    const auto first = text.find(L'/', s + 3);
    if (first != npos && !RemoveDotSegments(text, first))
        return std::nullopt;
    if (text.find(L'/', s + 3) == npos)
        text += L'/';
    return text;
}

// Passes until the text stands, so that the text of a URL parses back to that URL; a text that doesn't stand within
// a few passes is refused.
std::optional<std::wstring> NormaliseWithoutUserInfo(std::wstring text)
{
    constexpr int kMaxPasses = 8;
    auto normalised = NormaliseOnce(std::move(text));
    for (int pass = 1; normalised && pass < kMaxPasses; ++pass) {
        auto again = NormaliseOnce(*normalised);
        if (again == normalised)
            return normalised;
        normalised = std::move(again);
    }
    return std::nullopt;
}

bool IsLocalScheme(std::wstring_view scheme)
{
    std::wstring lower(scheme);
    for (auto& c : lower) {
        if (c >= L'A' && c <= L'Z')
            c = static_cast<wchar_t>(c - L'A' + L'a');
    }
    return lower == L"file" || lower == L"blockformat";
}

// RFC 3986 3.2.1: the user information runs from after "://" to the last '@' before the first '/', as the parse
// reads it. A drive or a share right after "://" is a local path, which may hold an '@' of its own.
std::size_t UserInfoEnd(std::wstring_view text, std::size_t s)
{
    if (HasAt(text, s, L"://\\\\") || (HasAt(text, s + 4, L":\\") && IsLocalScheme(text.substr(0, s))))
        return npos;
    const auto authority = s + 3;
    const auto slash = std::min(text.find(L'/', authority), text.size());
    const auto at = text.substr(authority, slash - authority).rfind(L'@');
    return at == npos ? npos : authority + at;
}

} // namespace

// The user information is no part of the form: the rest of the text is normalised without it and it is put back as
// it stands, so that removing or changing it leaves the rest as it was.
std::optional<std::wstring> NormaliseUrl(std::wstring text)
{
    const auto s = text.find(L"://");
    const auto at = s == npos ? npos : UserInfoEnd(text, s);
    if (at == npos)
        return NormaliseWithoutUserInfo(std::move(text));
    const auto userInfo = text.substr(s + 3, at + 1 - (s + 3));
    for (const auto c : userInfo) {
        if (static_cast<std::uint32_t>(c) < 0x20)
            return std::nullopt;
    }
    text.erase(s + 3, userInfo.size());
    auto normalised = NormaliseWithoutUserInfo(std::move(text));
    if (!normalised)
        return std::nullopt;
    normalised->insert(s + 3, userInfo);
    return normalised;
}

} // namespace zebbase
