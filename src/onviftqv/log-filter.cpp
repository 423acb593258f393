#include "onviftqv/log-filter.h"

#include <optional>

#include "zebbase/log/logger-info.h"
#include "zebbase/net/header-fields.h"

namespace onviftqv {
namespace {

struct Pair {
    std::size_t fragmentBegin, equals;
};

// A pair starting at begin: text without ';' up to the first '=' after its first character, followed by a character
// that is not ';'.
std::optional<Pair> PairAt(std::wstring_view text, std::size_t begin)
{
    if (text[begin] == L';')
        return std::nullopt;
    for (std::size_t at = begin + 1; at < text.size() && text[at] != L';'; ++at) {
        if (text[at] != L'=')
            continue;
        if (at + 1 < text.size() && text[at + 1] != L';')
            return Pair{begin, at};
        return std::nullopt;
    }
    return std::nullopt;
}

} // namespace

std::map<std::string, int> ParseLogFilter(std::wstring_view text)
{
    std::map<std::string, int> pairs;
    std::size_t begin = 0;
    while (begin < text.size()) {
        const auto pair = PairAt(text, begin);
        if (!pair) {
            ++begin;
            continue;
        }
        const wchar_t level = text[pair->equals + 1];
        begin = pair->equals + 2;
        if (level < L'0' || level > L'9')
            continue;
        std::string fragment;
        for (std::size_t at = pair->fragmentBegin; at < pair->equals; ++at)
            fragment.push_back(static_cast<char>(text[at] & 0xff));
        pairs[fragment] = level - L'0';
    }
    return pairs;
}

void ApplyLogFilter(std::wstring_view text)
{
    for (const auto& [fragment, level] : ParseLogFilter(text)) {
        const std::string lowered = zebbase::Lowered(fragment);
        for (auto* scope = zebbase::LoggerInfo::FirstStatic(); scope; scope = scope->NextStatic()) {
            const char* file = scope->GetFileName();
            if (file && zebbase::Lowered(file).find(lowered) != std::string::npos)
                scope->level.store(level);
        }
    }
}

} // namespace onviftqv
