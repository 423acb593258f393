// Parses a URL and edits it. An edited URL must parse back to the same text and parts, and one without credentials
// must have none. The input is the URL, then after a zero byte the user, password and host of the edits.
#include "zebbase/net/url.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

bool IsAscii(const std::wstring& text)
{
    for (const auto c : text) {
        if (c < 0 || c > 0x7F)
            return false;
    }
    return true;
}

std::wstring Widened(std::string_view text)
{
    return std::wstring(text.begin(), text.end());
}

// The edited URL's parts are those that its text parses to. A local-file form has no host to edit, and its text is
// not read again.
void CheckReparsed(const zebbase::URL& url)
{
    if (!IsAscii(url.GetText()) || !url.GetHost().IsValid())
        return;
    const auto reparsed = zebbase::URL::Parse(url.ToStringA());
    if (!reparsed.IsValid() || reparsed.GetText() != url.GetText() || !(reparsed.GetHost() == url.GetHost()) ||
        reparsed.GetPort() != url.GetPort() || reparsed.GetPath() != url.GetPath() ||
        reparsed.GetUser() != url.GetUser() || reparsed.GetPassword() != url.GetPassword())
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const auto text = input.substr(0, input.find('\0'));
    auto url = zebbase::URL::Parse(text.data(), text.size());
    if (!url.IsValid())
        return 0;
    CheckReparsed(url);

    std::string_view edits = text.size() < input.size() ? input.substr(text.size() + 1) : std::string_view();
    const auto take = [&] {
        const auto part = edits.substr(0, std::min(edits.find('|'), edits.size()));
        edits.remove_prefix(std::min(part.size() + 1, edits.size()));
        return Widened(part);
    };
    const auto user = take(), password = take(), host = take();
    const auto before = url;
    url.SetUserInfo(user, password);
    // Either the credentials were written, or nothing was.
    if (!(url.GetUser() == user && url.GetPassword() == password) &&
        !(url == before && url.GetUser() == before.GetUser()))
        std::abort();
    CheckReparsed(url);
    url.SetHost(zebbase::Host(host));
    CheckReparsed(url);
    url.SetPort(static_cast<std::int32_t>(edits.size() * 97));
    CheckReparsed(url);

    const auto bare = url.WithoutCredentials();
    if (!bare.GetUser().empty() || !bare.GetPassword().empty())
        std::abort();
    CheckReparsed(bare);
    return 0;
}
