// The log filter of the registry: pairs "fragment=level" separated by ';'. Each pair gives every log scope whose
// source file name contains the fragment, in any case, the level as its threshold. Applied by the core at start-up.
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace onviftqv {

// The pairs, by fragment; a later equal fragment replaces an earlier one. The level is the one character after '=',
// which must be a decimal digit, else the pair is skipped; further characters up to the next ';' are skipped.
std::map<std::string, int> ParseLogFilter(std::wstring_view text);

// Sets the thresholds of the static log scopes; where several fragments match a file, the one that sorts last wins.
void ApplyLogFilter(std::wstring_view text);

} // namespace onviftqv
