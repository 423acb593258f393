// The text forms of a Time.

#include "zebbase/log/assert.h"
#include "zebbase/text/char-stream.h"
#include "zebbase/text/format.h"
#include "zebbase/time/time.h"

namespace zebbase {

namespace {

// Indexed by dayOfWeek, Sunday first. These and the month names carry their own separators, so the
// pieces join without further spaces.
constexpr const char* DayNames[] = {"Sun, ", "Mon, ", "Tue, ", "Wed, ", "Thu, ", "Fri, ", "Sat, "};
constexpr const char* MonthNames[] = {" Jan ", " Feb ", " Mar ", " Apr ", " May ", " Jun ",
                                      " Jul ", " Aug ", " Sep ", " Oct ", " Nov ", " Dec "};

enum class Layout { Plain, Iso8601, Rfc1123, Basic, LocalWithZone, Local, Unknown };

// Rfc1123 and Basic are tested as bits and win over what is combined with them: 6 gives Rfc1123,
// 20 gives Basic. The others must match exactly, so 17 is Unknown.
Layout LayoutOf(uint32_t option)
{
    if (option & Time::Rfc1123)
        return Layout::Rfc1123;
    if (option & Time::Basic)
        return Layout::Basic;
    switch (option) {
    case Time::Plain:
        return Layout::Plain;
    case Time::Iso8601:
        return Layout::Iso8601;
    case Time::LocalWithZone:
        return Layout::LocalWithZone;
    case Time::Local:
        return Layout::Local;
    default:
        return Layout::Unknown;
    }
}

// A format must fit the buffer with its terminator, 63 characters at most; the longest here,
// WritePlain with a four-digit year, takes 23. A failed or empty formatting writes nothing.
void WriteFormatted(CharStream<char>& stream, const char* format, auto... values)
{
    char text[64];
    const int length = zebbase::snprintf(text, sizeof text, format, values...);
    if (length > 0)
        stream.Write(text, static_cast<size_t>(length));
}

void WritePlain(CharStream<char>& stream, const TimeFields& f, char separator)
{
    WriteFormatted(stream, "%04d-%02d-%02d%c%02d:%02d:%02d.%03d", f.year, f.month, f.day, separator, f.hour, f.minute,
                   f.second, f.millisecond);
}

// RFC 1123 section 5.2.14, the date form of RFC 822 with a four-digit year.
void WriteRfc1123(CharStream<char>& stream, const TimeFields& f)
{
    stream << DayNames[f.dayOfWeek % 7];
    WriteFormatted(stream, "%02d", f.day);
    // Turns months 1 to 12 into indexes 0 to 11: January gives 12 % 12 = 0, December 23 % 12 = 11.
    stream << MonthNames[(f.month + 11) % 12];
    WriteFormatted(stream, "%04d %02d:%02d:%02d", f.year, f.hour, f.minute, f.second);
    stream << " GMT";
}

// Hours and minutes follow the sign without a colon: 90 gives +0130, -90 gives -0130.
void WriteZone(CharStream<char>& stream, int64_t offsetMinutes)
{
    if (offsetMinutes == 0) {
        stream << 'Z';
        return;
    }
    // Negated as unsigned, since the smallest int64_t has no positive counterpart.
    const uint64_t minutes = offsetMinutes < 0 ? 0 - static_cast<uint64_t>(offsetMinutes) : offsetMinutes;
    WriteFormatted(stream, "%c%02llu%02llu", offsetMinutes < 0 ? '-' : '+',
                   static_cast<unsigned long long>(minutes / 60), static_cast<unsigned long long>(minutes % 60));
}

} // namespace

CharStream<char>& Time::ToStream(CharStream<char>& stream, uint32_t option) const
{
    // The special values go first, as they have no calendar fields. An interval may reach more
    // than one of them: minus infinity with an uncertainty of 1 also reaches the undefined tick,
    // and prints as undefined.
    if (IsUndefined())
        return stream << "undefined";
    if (IsPlusInfinity())
        return stream << "max";
    if (IsMinusInfinity())
        return stream << "min";
    const Layout layout = LayoutOf(option);
    // Only these two layouts shift the fields by tzOffsetMinutes; the other known ones stay in
    // UTC, which is why they end in Z or GMT.
    const bool local = layout == Layout::LocalWithZone || layout == Layout::Local;
    TimeFields fields;
    if (!ToSystemTime(fields, local))
        return stream << "unprintable";
    switch (layout) {
    case Layout::Plain:
        WritePlain(stream, fields, ' ');
        return stream << 'Z';
    case Layout::Iso8601:
        WritePlain(stream, fields, 'T');
        return stream << 'Z';
    case Layout::Rfc1123:
        WriteRfc1123(stream, fields);
        return stream;
    case Layout::Basic:
        WriteFormatted(stream, "%04d%02d%02dT%02d%02d%02d.%03d", fields.year, fields.month, fields.day, fields.hour,
                       fields.minute, fields.second, fields.millisecond);
        return stream << 'Z';
    case Layout::LocalWithZone:
        WritePlain(stream, fields, ' ');
        WriteZone(stream, tzOffsetMinutes);
        return stream;
    case Layout::Local:
        WritePlain(stream, fields, ' ');
        return stream;
    case Layout::Unknown:
        break;
    }
    // Nothing has been written by this point. A time that cannot be converted has already returned
    // as unprintable, whatever the option.
    ZEBBASE_FAIL("Unknown display option");
    return stream;
}

std::string Time::ToString(uint32_t option) const
{
    CharStream<char> stream;
    ToStream(stream, option);
    return stream.str();
}

} // namespace zebbase
