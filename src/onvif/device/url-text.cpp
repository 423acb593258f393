#include "onvif/device/url-text.h"

#include <string_view>

#include "zebbase/text/unicode.h"

namespace ONVIF {

namespace {

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

} // namespace

zebbase::URL ParseTrimmed(const char* text)
{
    std::string_view view = text ? text : "";
    while (!view.empty() && IsBlank(view.front()))
        view.remove_prefix(1);
    while (!view.empty() && IsBlank(view.back()))
        view.remove_suffix(1);
    if (view.empty())
        return zebbase::URL::MakeEmpty();
    return zebbase::URL::Parse(std::string(view));
}

std::string WithoutCredentials(const std::string& text)
{
    const auto scheme = text.find("://");
    const auto at = text.rfind('@');
    if (scheme == std::string::npos || at == std::string::npos || at < scheme + 3)
        return text;
    return text.substr(0, scheme + 3) + text.substr(at + 1);
}

std::string WithoutCredentials(const zebbase::URL& url)
{
    return url.WithoutCredentials().ToStringA();
}

} // namespace ONVIF
