// The engine that writes request records and reads response records by walking the binding's tables, on the gSOAP
// runtime's context. It keeps no state: every function works on the caller's context, which one thread uses at a
// time. Readers return the value read, or null with soap->error set; writers return the gSOAP error, 0 on success.
// What a reader allocates lives in the context's arena until the context ends.
#pragma once

#include <cstdint>

#include <stdsoap2.h>

#include "onvif/binding/tables.h"

namespace ONVIF::TableBinding {

// What a message may hold before it is refused.
inline constexpr unsigned kMaxNesting = 64;
inline constexpr int kMaxSequenceItems = 10000;
inline constexpr int kMaxAttributeNames = 1000;

// A row of the member table, and whether the member holds a sequence: the reader and the writer walk both alike.
inline const Member& MemberAt(int index)
{
    return MemberTable[index];
}

inline bool IsSequence(const Member& member)
{
    return member.kind >= Kind::FirstSequence;
}

// Reading.
void* ReadStruct(soap* s, const char* tag, void* record, const char* type, int typeIndex);
void* GetElement(soap* s, const char* tag, void* record, const char* type, int typeIndex);
void* ReadValue(soap* s, const char* tag, void* place, const char* type, int typeIndex);
void* ReadPointer(soap* s, const char* tag, void* pointer, const char* type, int typeIndex);
int ReadAttribute(soap* s, const char* name, void* record, int memberIndex);
void* ReadEnum(soap* s, const char* tag, void* place, const char* type, int typeIndex);
void* ReadHexBinary(soap* s, const char* tag, void* place, const char* type, int typeIndex);
int EnumFromText(soap* s, const char* text, void* place, int enumIndex);

// Writing.
int PutElement(soap* s, const char* tag, int id, const void* wrapper, const char* type, int typeIndex);
int WriteStruct(soap* s, const char* tag, int id, const void* record, const char* type, int typeIndex);
int WriteValue(soap* s, const char* tag, int id, const void* value, const char* type, int typeIndex);
int WritePointer(soap* s, const char* tag, int id, const void* pointer, const char* type, int typeIndex);
int WriteEnum(soap* s, const char* tag, int id, const void* value, const char* type, int typeIndex);
int WriteHexBinary(soap* s, const char* tag, int id, const void* value, const char* type, int typeIndex);
const char* EnumToText(soap* s, std::int64_t value, int enumIndex);
const char* AttributeText(soap* s, const void* record, int memberIndex);

// Zeroes a record member by member.
void SetDefaults(soap* s, void* record, int typeIndex);

} // namespace ONVIF::TableBinding
