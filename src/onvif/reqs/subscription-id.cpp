#include "onvif/reqs/subscription-id.h"

#include <string_view>
#include <vector>

#include "onvif/binding/generated/types/wsa5-reference-parameters-type.h"
#include "zebbase/net/header-fields.h"

namespace ONVIF {

namespace {

constexpr std::string_view kName = ":subscriptionid";

bool NameAt(std::string_view text, std::size_t at, std::string_view name)
{
    return at + name.size() <= text.size() && zebbase::EqualsNoCase(text.substr(at, name.size()), name);
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// ok[p]: on p's line some '<' is followed by ":subscriptionid" that ends at or before p; name[p] is where the latest
// such name begins. The name holds no line break, so it ends on the line it begins on.
struct Openings {
    std::vector<bool> ok;
    std::vector<std::size_t> name;
};

Openings FindOpenings(std::string_view text)
{
    Openings openings{std::vector<bool>(text.size() + 1, false), std::vector<std::size_t>(text.size() + 1, 0)};
    constexpr auto kNone = std::string_view::npos;
    bool seenLt = false;
    bool found = false;
    std::size_t name = 0;
    std::size_t pending = kNone; // the start of a name whose end is still ahead
    for (std::size_t p = 0; p <= text.size(); ++p) {
        if (p > 0 && text[p - 1] == '\n') {
            seenLt = false;
            found = false;
        }
        if (pending != kNone && pending + kName.size() <= p) {
            found = true;
            name = pending;
            pending = kNone;
        }
        if (seenLt && pending == kNone && NameAt(text, p, kName))
            pending = p;
        openings.ok[p] = found;
        openings.name[p] = name;
        if (p < text.size() && text[p] == '<')
            seenLt = true;
    }
    return openings;
}

// closeOk[q]: ":subscriptionid>" begins at or after q, on q's line.
std::vector<bool> FindClosings(std::string_view text)
{
    std::vector<bool> ok(text.size() + 1, false);
    bool found = false;
    for (std::size_t q = text.size() + 1; q-- > 0;) {
        if (q < text.size() && text[q] == '\n')
            found = false;
        if (NameAt(text, q, kName) && q + kName.size() < text.size() && text[q + kName.size()] == '>')
            found = true;
        ok[q] = found;
    }
    return ok;
}

// The URI that the opening tag declares for the element's prefix.
std::string NamespaceOf(std::string_view text, std::size_t nameAt)
{
    const auto tagStart = text.rfind('<', nameAt);
    if (tagStart == std::string_view::npos)
        return {};
    const auto prefix = text.substr(tagStart + 1, nameAt - tagStart - 1);
    const auto tagEnd = text.find('>', nameAt);
    const auto tag =
        text.substr(tagStart, tagEnd == std::string_view::npos ? std::string_view::npos : tagEnd - tagStart);
    const std::string declaration = "xmlns:" + std::string(prefix) + "=";
    const auto at = tag.find(declaration);
    if (at == std::string_view::npos || at + declaration.size() >= tag.size())
        return {};
    const char quote = tag[at + declaration.size()];
    if (quote != '"' && quote != '\'')
        return {};
    const auto begin = at + declaration.size() + 1;
    const auto end = tag.find(quote, begin);
    if (end == std::string_view::npos)
        return {};
    return std::string(tag.substr(begin, end - begin));
}

} // namespace

SubscriptionId ExtractSubscriptionId(const wsa5__ReferenceParametersType* parameters)
{
    if (!parameters || parameters->__sizeAny != 1 || !parameters->__any || !parameters->__any[0])
        return {};
    const std::string_view text = parameters->__any[0];
    const auto openings = FindOpenings(text);
    const auto closings = FindClosings(text);
    for (std::size_t c = 0; c + 1 < text.size(); ++c) {
        if (text[c] != '>' || !IsDigit(text[c + 1]) || !openings.ok[c])
            continue;
        std::size_t d = c + 1;
        while (d < text.size() && IsDigit(text[d]))
            ++d;
        if (text.substr(d, 2) != "</" || !closings[d + 2])
            continue;
        return {std::string(text.substr(c + 1, d - c - 1)), NamespaceOf(text, openings.name[c])};
    }
    return {};
}

} // namespace ONVIF
