#include "onvif/reqs/subscription-id.h"

#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "onvif/binding/generated/types/wsa5-reference-parameters-type.h"
#include "zebbase/net/header-fields.h"

namespace ONVIF {

namespace {

constexpr std::string_view kName = ":subscriptionid";
constexpr std::string_view kLocalName = kName.substr(1); // in the default namespace, right after its '<'

bool NameAt(std::string_view text, std::size_t at, std::string_view name)
{
    return at + name.size() <= text.size() && zebbase::EqualsNoCase(text.substr(at, name.size()), name);
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// ok[p]: on p's line some '<' is followed by ":subscriptionid", or directly by "subscriptionid", that ends at or before
// p; name[p] is where the latest such name begins. The name holds no line break, so it ends on the line it begins on.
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
    std::size_t pendingEnd = 0;
    for (std::size_t p = 0; p <= text.size(); ++p) {
        if (p > 0 && text[p - 1] == '\n') {
            seenLt = false;
            found = false;
        }
        if (pending != kNone && pendingEnd <= p) {
            found = true;
            name = pending;
            pending = kNone;
        }
        if (seenLt && pending == kNone && NameAt(text, p, kName)) {
            pending = p;
            pendingEnd = p + kName.size();
        } else if (pending == kNone && p > 0 && text[p - 1] == '<' && NameAt(text, p, kLocalName)) {
            pending = p;
            pendingEnd = p + kLocalName.size();
        }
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

// The value of the attribute that begins at at, quoted with ' or ", and where the scan goes on; nullopt when unquoted.
std::optional<std::pair<std::string_view, std::size_t>> QuotedValue(std::string_view tag, std::size_t at)
{
    if (at >= tag.size() || (tag[at] != '"' && tag[at] != '\''))
        return std::nullopt;
    const auto end = tag.find(tag[at], at + 1);
    if (end == std::string_view::npos)
        return std::nullopt;
    return std::pair{tag.substr(at + 1, end - at - 1), end + 1};
}

// XML 1.0 4.6: the predefined entities, which an attribute value may hold; any other reference stays as it is.
std::string Unescaped(std::string_view value)
{
    static constexpr std::pair<std::string_view, char> kEntities[] = {
        {"&lt;", '<'}, {"&gt;", '>'}, {"&amp;", '&'}, {"&quot;", '"'}, {"&apos;", '\''}};
    std::string text;
    for (std::size_t i = 0; i < value.size(); ++i) {
        bool replaced = false;
        for (const auto& [entity, c] : kEntities) {
            if (value.substr(i, entity.size()) == entity) {
                text.push_back(c);
                i += entity.size() - 1;
                replaced = true;
                break;
            }
        }
        if (!replaced)
            text.push_back(value[i]);
    }
    return text;
}

// The URI that one start tag binds to the prefix ("" for the default namespace), if it declares one.
std::optional<std::string> Declared(std::string_view tag, std::string_view prefix)
{
    const std::string name = prefix.empty() ? "xmlns" : "xmlns:" + std::string(prefix);
    for (auto at = tag.find(name); at != std::string_view::npos; at = tag.find(name, at + 1)) {
        const bool starts =
            at > 0 && (tag[at - 1] == ' ' || tag[at - 1] == '\t' || tag[at - 1] == '\r' || tag[at - 1] == '\n');
        auto equals = at + name.size();
        while (equals < tag.size() && (tag[equals] == ' ' || tag[equals] == '\t'))
            ++equals;
        if (!starts || equals >= tag.size() || tag[equals] != '=')
            continue;
        auto value = equals + 1;
        while (value < tag.size() && (tag[value] == ' ' || tag[value] == '\t'))
            ++value;
        if (const auto quoted = QuotedValue(tag, value))
            return Unescaped(quoted->first);
    }
    return std::nullopt;
}

// XML Namespaces 1.0 6.1: the URI bound to the prefix of the element whose name begins at nameAt, by its own tag or
// the nearest enclosing one. The start tags that are open there are found in one pass over the text before it.
std::string NamespaceOf(std::string_view text, std::size_t nameAt)
{
    const auto tagStart = text.rfind('<', nameAt);
    if (tagStart == std::string_view::npos)
        return {};
    const auto prefix = text.substr(tagStart + 1, nameAt - tagStart - 1);
    std::vector<std::string_view> open;
    for (std::size_t at = text.find('<'); at != std::string_view::npos && at < tagStart; at = text.find('<', at + 1)) {
        const auto end = text.find('>', at);
        if (end == std::string_view::npos || end > tagStart)
            break;
        const auto tag = text.substr(at, end - at + 1);
        if (tag.size() > 1 && tag[1] == '/') {
            if (!open.empty())
                open.pop_back();
        } else if (tag.size() > 2 && tag[1] != '?' && tag[1] != '!' && tag[tag.size() - 2] != '/') {
            open.push_back(tag);
        }
        at = end;
    }
    const auto tagEnd = text.find('>', nameAt);
    open.push_back(
        text.substr(tagStart, tagEnd == std::string_view::npos ? std::string_view::npos : tagEnd - tagStart));
    for (auto tag = open.rbegin(); tag != open.rend(); ++tag) {
        if (auto uri = Declared(*tag, prefix))
            return *uri;
    }
    return {};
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
        if (text.substr(d, 2) != "</")
            continue;
        const auto localEnd = d + 2 + kLocalName.size();
        if (!closings[d + 2] && !(NameAt(text, d + 2, kLocalName) && text.substr(localEnd, 1) == ">"))
            continue;
        return {std::string(text.substr(c + 1, d - c - 1)), NamespaceOf(text, openings.name[c])};
    }
    return {};
}

} // namespace ONVIF
