// The rows of the binding's tables, which tools/bindgen writes into generated/tables.cpp: which element or attribute
// of a message goes into which member of a plain record. The engine in table-binding.h walks them. All rows are
// constant and read by any thread.
#pragma once

#include <cstdint>

#include <stdsoap2.h>

#include "onvif/binding/generated/rows.h"

namespace ONVIF::TableBinding {

enum class TypeKind : std::int32_t {
    Wrapper = 0, // an operation's one-member wrapper
    Struct = 1,
    Enum = 2,
    Numeric = 3,
    String = 4,
    HexBinary = 33,
};

// Rows of the primitive readers and writers (TypeRow::index of numeric and string types).
namespace Primitive {
enum : std::int32_t { Int, Float, Double, UnsignedInt, UnsignedLong, DateTime, String, Count };
}

// How a member is held in its record.
namespace Kind {
inline constexpr std::int32_t Int = 5;
inline constexpr std::int32_t Float = 8;
inline constexpr std::int32_t Double = 9;
inline constexpr std::int32_t UnsignedInt = 13;
inline constexpr std::int32_t UnsignedLong = 15;
inline constexpr std::int32_t DateTime = 16;
inline constexpr std::int32_t Enum = 17;
inline constexpr std::int32_t Struct = 19; // embedded
inline constexpr std::int32_t Pointer = 21;
inline constexpr std::int32_t String = 26;
inline constexpr std::int32_t HexBinary = 32;     // embedded
inline constexpr std::int32_t FirstSequence = 36; // this and above: a count, then a pointer to the items
inline constexpr std::int32_t IntSequence = 41;
inline constexpr std::int32_t EnumSequence = 53;
inline constexpr std::int32_t StructSequence = 55; // also of numbers other than int, and of hexBinary
inline constexpr std::int32_t StringSequence = 57; // also of literal XML
} // namespace Kind

// Member::form: above 0 an attribute (for one held through a pointer, the pointee's kind).
namespace Form {
inline constexpr std::int16_t Element = 0;
inline constexpr std::int16_t Attribute = 1;
inline constexpr std::int16_t Any = -1;  // read and written as literal XML
inline constexpr std::int16_t Text = -2; // the character content of the record's own element
} // namespace Form

struct Operation {
    const char* request;       // the name under which the operation is registered
    const char* response;      // the response element; empty for one-way messages
    std::int32_t requestType;  // the wrapper whose one member is the request
    std::int32_t responseType; // -1 for one-way messages
};

struct Member {
    const char* name; // "tt:Name", "token", or "-any", "-anyAttribute", "" (text)
    std::int32_t type;
    std::uint64_t offset; // of the array pointer for a sequence, whose count lies one pointer before it
    std::int32_t minOccurs;
    std::int32_t maxOccurs;
    std::int16_t form;
    std::int32_t kind;
    std::int32_t next; // -1 after the last member of a record
};

struct TypeRow {
    std::uint64_t size;
    std::uint32_t gsoapType;
    TypeKind kind;
    std::int32_t index; // record: first member row, -2 when none; enumeration: its names; primitive: its row
    std::int32_t pointerType;
};

struct EnumName {
    std::int64_t code;
    const char* name; // null ends the list
};

extern const Operation OperationTable[kOperationCount];
extern const Member MemberTable[kMemberCount];
extern const TypeRow TypeTable[kTypeCount];
extern const EnumName* const EnumTable[kEnumCount + 1];

// Every prefix that an envelope declares. The runtime's own table, `namespaces`, holds the same rows.
extern const Namespace NamespaceTable[kNamespaceCount + 1];
// SOAP-ENV, SOAP-ENC, xsi, wsa and d: what a WS-Discovery message declares.
extern const Namespace DiscoveryNamespaces[6];

} // namespace ONVIF::TableBinding
