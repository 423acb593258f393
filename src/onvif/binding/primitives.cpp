#include "onvif/binding/primitives.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <string_view>

namespace ONVIF::TableBinding {

namespace {

static_assert(sizeof(std::time_t) == sizeof(std::int64_t), "dateTime members are 64-bit seconds");

std::string_view Trimmed(const char* text)
{
    std::string_view view(text);
    const auto first = view.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos)
        return {};
    return view.substr(first, view.find_last_not_of(" \t\r\n") - first + 1);
}

template <class T>
bool TextToNumber(const char* text, T& value)
{
    if (!text)
        return false;
    auto view = Trimmed(text);
    if (view == "INF" || view == "+INF") {
        value = HUGE_VAL;
        return true;
    }
    if (view == "-INF") {
        value = -HUGE_VAL;
        return true;
    }
    if (view == "NaN") {
        value = NAN;
        return true;
    }
    if (!view.empty() && view.front() == '+')
        view.remove_prefix(1);
    // from_chars would also take "inf" and "nan" in any case, which the schema does not.
    if (view.empty() ||
        !(std::isdigit(static_cast<unsigned char>(view.front())) || view.front() == '-' || view.front() == '.'))
        return false;
    T parsed{};
    const auto [end, error] = std::from_chars(view.data(), view.data() + view.size(), parsed);
    if (error != std::errc() || end != view.data() + view.size())
        return false;
    value = parsed;
    return true;
}

template <class T>
const char* NumberToText(soap* s, T value)
{
    if (std::isnan(value))
        return "NaN";
    if (std::isinf(value))
        return value > 0 ? "INF" : "-INF";
    char text[64];
    const auto [end, error] = std::to_chars(text, text + sizeof(text), value);
    if (error != std::errc())
        return nullptr;
    *end = '\0';
    return soap_strdup(s, text);
}

template <class T>
void* ReadNumber(soap* s, const char* tag, void* place, const char*, int)
{
    if (soap_element_begin_in(s, tag, 0, nullptr))
        return nullptr;
    auto* value = static_cast<T*>(place ? place : soap_malloc(s, sizeof(T)));
    if (!value)
        return nullptr;
    const char* text = soap_value(s);
    if (!text)
        return nullptr;
    if (!TextToNumber(text, *value)) {
        s->error = SOAP_TYPE;
        return nullptr;
    }
    if (s->body && soap_element_end_in(s, tag))
        return nullptr;
    return value;
}

template <class T>
int WriteNumber(soap* s, const char* tag, int id, const void* value, const char* type, int)
{
    const char* text = NumberToText(s, *static_cast<const T*>(value));
    if (!text)
        return s->error = SOAP_EOM;
    if (soap_element_begin_out(s, tag, id, type) || soap_string_out(s, text, 0))
        return s->error;
    return soap_element_end_out(s, tag);
}

void* ReadInt(soap* s, const char* tag, void* place, const char* type, int t)
{
    return soap_inint(s, tag, static_cast<int*>(place), type, t);
}

int WriteInt(soap* s, const char* tag, int id, const void* value, const char* type, int t)
{
    return soap_outint(s, tag, id, static_cast<const int*>(value), type, t);
}

void* ReadUnsignedInt(soap* s, const char* tag, void* place, const char* type, int t)
{
    return soap_inunsignedInt(s, tag, static_cast<unsigned int*>(place), type, t);
}

int WriteUnsignedInt(soap* s, const char* tag, int id, const void* value, const char* type, int t)
{
    return soap_outunsignedInt(s, tag, id, static_cast<const unsigned int*>(value), type, t);
}

void* ReadUnsignedLong(soap* s, const char* tag, void* place, const char* type, int t)
{
    return soap_inULONG64(s, tag, static_cast<ULONG64*>(place), type, t);
}

int WriteUnsignedLong(soap* s, const char* tag, int id, const void* value, const char* type, int t)
{
    return soap_outULONG64(s, tag, id, static_cast<const ULONG64*>(value), type, t);
}

void* ReadDateTime(soap* s, const char* tag, void* place, const char* type, int t)
{
    return soap_indateTime(s, tag, static_cast<std::time_t*>(place), type, t);
}

int WriteDateTime(soap* s, const char* tag, int id, const void* value, const char* type, int t)
{
    return soap_outdateTime(s, tag, id, static_cast<const std::time_t*>(value), type, t);
}

void* ReadString(soap* s, const char* tag, void* place, const char* type, int t)
{
    return soap_instring(s, tag, static_cast<char**>(place), type, t, 1, -1, -1, nullptr);
}

int WriteString(soap* s, const char* tag, int id, const void* value, const char* type, int t)
{
    return soap_outstring(s, tag, id, static_cast<char* const*>(value), type, t);
}

} // namespace

const PrimitiveRow PrimitiveTable[Primitive::Count] = {
    {WriteInt, ReadInt},
    {WriteNumber<float>, ReadNumber<float>},
    {WriteNumber<double>, ReadNumber<double>},
    {WriteUnsignedInt, ReadUnsignedInt},
    {WriteUnsignedLong, ReadUnsignedLong},
    {WriteDateTime, ReadDateTime},
    {WriteString, ReadString},
};

bool TextToFloat(const char* text, float& value)
{
    return TextToNumber(text, value);
}

bool TextToDouble(const char* text, double& value)
{
    return TextToNumber(text, value);
}

const char* FloatToText(soap* s, float value)
{
    return NumberToText(s, value);
}

const char* DoubleToText(soap* s, double value)
{
    return NumberToText(s, value);
}

} // namespace ONVIF::TableBinding
