// The readers and writers of numbers, times and texts that the table's primitive types name, with number texts that
// follow XML Schema whatever the host's C locale is. Called on the thread that owns the context.
#pragma once

#include <stdsoap2.h>

#include "onvif/binding/tables.h"

namespace ONVIF::TableBinding {

using PrimitiveReader = void* (*)(soap* s, const char* tag, void* place, const char* type, int gsoapType);
using PrimitiveWriter = int (*)(soap* s, const char* tag, int id, const void* value, const char* type, int gsoapType);

struct PrimitiveRow {
    PrimitiveWriter write;
    PrimitiveReader read;
};

extern const PrimitiveRow PrimitiveTable[Primitive::Count];

// XML Schema's float and double texts: a decimal or exponent form, INF, -INF and NaN. Blanks around are allowed.
bool TextToFloat(const char* text, float& value);
bool TextToDouble(const char* text, double& value);
// The shortest text that reads back as the same value, in the context's arena (null when it is exhausted).
const char* FloatToText(soap* s, float value);
const char* DoubleToText(soap* s, double value);

} // namespace ONVIF::TableBinding
