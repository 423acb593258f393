#include "onvif/binding/duration.h"

#include <cstdint>
#include <limits>

namespace ONVIF {

namespace {

constexpr std::int64_t kLimit = std::numeric_limits<int>::max();

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

} // namespace

// XML Schema 1.0 part 2, 3.2.6: PnYnMnDTnHnMnS. A number at the end without its unit is ignored.
int ParseDuration(const char* text)
{
    if (!text || *text != 'P')
        return -1;
    std::int64_t total = 0;
    std::int64_t number = 0;
    bool haveNumber = false;
    bool inTime = false;
    for (const char* c = text + 1; *c; ++c) {
        if (IsDigit(*c)) {
            number = number * 10 + (*c - '0');
            if (number > kLimit)
                return -1;
            haveNumber = true;
            continue;
        }
        if (*c == 'T' && !inTime && !haveNumber) {
            inTime = true;
            continue;
        }
        if (*c == '.' && inTime && haveNumber) {
            // A fraction of a second: its digits are dropped, and an "S" must follow them.
            const char* digits = ++c;
            while (IsDigit(*c))
                ++c;
            if (c == digits || *c != 'S')
                return -1;
        }
        if (!haveNumber)
            return -1;
        std::int64_t unit = 0;
        if (!inTime && (*c == 'Y' || *c == 'M')) {
            if (number != 0) // years and months have no fixed length in seconds
                return -1;
        } else if (!inTime && *c == 'D') {
            unit = 86400;
        } else if (inTime && *c == 'H') {
            unit = 3600;
        } else if (inTime && *c == 'M') {
            unit = 60;
        } else if (inTime && *c == 'S') {
            unit = 1;
        } else {
            return -1;
        }
        total += number * unit;
        if (total > kLimit)
            return -1;
        number = 0;
        haveNumber = false;
    }
    if (!inTime && total == 0 && text[1] == '\0')
        return -1;
    return static_cast<int>(total);
}

zebbase::Time DurationToTime(const char* text)
{
    return zebbase::Time::FromSeconds(ParseDuration(text), 0);
}

} // namespace ONVIF
