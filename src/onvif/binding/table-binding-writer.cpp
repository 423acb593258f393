#include "onvif/binding/table-binding.h"

#include <ctime>

#include "onvif/binding/generated/enums.h"
#include "onvif/binding/primitives.h"

namespace ONVIF::TableBinding {

namespace {

const char* Field(const void* record, const Member& member)
{
    return static_cast<const char*>(record) + member.offset;
}

int SequenceCount(const void* record, const Member& member)
{
    return *reinterpret_cast<const int*>(Field(record, member) - sizeof(void*));
}

int WriteMember(soap* s, const void* record, const Member& member)
{
    const char* field = Field(record, member);
    if (member.form == Form::Text) {
        if (member.kind == Kind::String) {
            const char* text = *reinterpret_cast<const char* const*>(field);
            return text ? soap_string_out(s, text, 0) : SOAP_OK;
        }
        return WriteValue(s, "-", -1, field, "", member.type);
    }
    if (IsSequence(member)) {
        const auto size = static_cast<std::size_t>(TypeTable[member.type].size);
        const char* items = *reinterpret_cast<const char* const*>(field);
        const int count = items ? SequenceCount(record, member) : 0;
        for (int i = 0; i < count; ++i) {
            const char* item = items + size * i;
            const int error = member.form == Form::Any
                                  ? soap_outliteral(s, member.name, reinterpret_cast<char* const*>(item), nullptr)
                                  : WriteValue(s, member.name, -1, item, "", member.type);
            if (error)
                return error;
        }
        return SOAP_OK;
    }
    if (member.kind == Kind::Pointer) {
        const void* pointee = *reinterpret_cast<const void* const*>(field);
        return pointee ? WriteValue(s, member.name, -1, pointee, "", member.type) : SOAP_OK;
    }
    if (member.kind == Kind::String) {
        if (!*reinterpret_cast<const char* const*>(field))
            return SOAP_OK;
        if (member.form == Form::Any)
            return soap_outliteral(s, member.name, reinterpret_cast<char* const*>(field), nullptr);
    }
    if (member.kind == Kind::Struct)
        return WriteStruct(s, member.name, -1, field, "", member.type);
    return WriteValue(s, member.name, -1, field, "", member.type);
}

const char* ValueText(soap* s, const void* place, std::int32_t kind, int typeIndex)
{
    switch (kind) {
    case Kind::String:
        return *static_cast<const char* const*>(place);
    case Kind::Int:
        return soap_int2s(s, *static_cast<const int*>(place));
    case Kind::Float:
        return FloatToText(s, *static_cast<const float*>(place));
    case Kind::Double:
        return DoubleToText(s, *static_cast<const double*>(place));
    case Kind::UnsignedInt:
        return soap_unsignedInt2s(s, *static_cast<const unsigned int*>(place));
    case Kind::UnsignedLong:
        return soap_ULONG642s(s, *static_cast<const ULONG64*>(place));
    case Kind::DateTime:
        return soap_dateTime2s(s, *static_cast<const std::time_t*>(place));
    case Kind::Enum:
        return EnumToText(s, *static_cast<const std::int32_t*>(place), TypeTable[typeIndex].index);
    default:
        return nullptr;
    }
}

} // namespace

int PutElement(soap* s, const char*, int, const void* wrapper, const char*, int typeIndex)
{
    const TypeRow& row = TypeTable[typeIndex];
    if (row.index < 0)
        return SOAP_OK;
    return WriteMember(s, wrapper, MemberAt(row.index));
}

int WriteStruct(soap* s, const char* tag, int, const void* record, const char*, int typeIndex)
{
    const TypeRow& row = TypeTable[typeIndex];
    if (soap_send_raw(s, "<", 1) || soap_send(s, tag))
        return s->error;
    int index = row.index;
    for (; index >= 0 && MemberAt(index).form > 0; index = MemberAt(index).next) {
        const char* text = AttributeText(s, record, index);
        if (!text)
            continue;
        if (soap_send_raw(s, " ", 1) || soap_send(s, MemberAt(index).name) || soap_send_raw(s, "=\"", 2) ||
            soap_string_out(s, text, 1) || soap_send_raw(s, "\"", 1))
            return s->error;
    }
    if (soap_send_raw(s, ">", 1))
        return s->error;
    for (; index >= 0; index = MemberAt(index).next) {
        if (const int error = WriteMember(s, record, MemberAt(index)))
            return error;
    }
    if (soap_send_raw(s, "</", 2) || soap_send(s, tag) || soap_send_raw(s, ">", 1))
        return s->error;
    return SOAP_OK;
}

int WriteValue(soap* s, const char* tag, int id, const void* value, const char* type, int typeIndex)
{
    const TypeRow& row = TypeTable[typeIndex];
    switch (row.kind) {
    case TypeKind::Wrapper:
    case TypeKind::Struct:
        return WriteStruct(s, tag, id, value, type, typeIndex);
    case TypeKind::Enum:
        return WriteEnum(s, tag, id, value, type, typeIndex);
    case TypeKind::Numeric:
    case TypeKind::String:
        return PrimitiveTable[row.index].write(s, tag, id, value, type, static_cast<int>(row.gsoapType));
    case TypeKind::HexBinary:
        return WriteHexBinary(s, tag, id, value, type, typeIndex);
    }
    return s->error = SOAP_TYPE;
}

int WritePointer(soap* s, const char* tag, int id, const void* pointer, const char*, int typeIndex)
{
    const void* pointee = *static_cast<const void* const*>(pointer);
    return pointee ? WriteValue(s, tag, id, pointee, "", typeIndex) : SOAP_OK;
}

int WriteEnum(soap* s, const char* tag, int id, const void* value, const char* type, int typeIndex)
{
    const char* text = EnumToText(s, *static_cast<const std::int32_t*>(value), TypeTable[typeIndex].index);
    if (!text)
        return s->error = SOAP_EOM;
    if (soap_element_begin_out(s, tag, id, type) || soap_string_out(s, text, 0))
        return s->error;
    return soap_element_end_out(s, tag);
}

int WriteHexBinary(soap* s, const char* tag, int id, const void* value, const char* type, int)
{
    const auto* hex = static_cast<const xsd__hexBinary*>(value);
    if (soap_element_begin_out(s, tag, id, type) || soap_puthex(s, hex->__ptr, hex->__size))
        return s->error;
    return soap_element_end_out(s, tag);
}

const char* EnumToText(soap* s, std::int64_t value, int enumIndex)
{
    for (const EnumName* entry = EnumTable[enumIndex]; entry->name; ++entry) {
        if (entry->code == value)
            return entry->name;
    }
    return soap_int2s(s, static_cast<int>(value));
}

const char* AttributeText(soap* s, const void* record, int memberIndex)
{
    const Member& member = MemberAt(memberIndex);
    if (member.name[0] == '-')
        return nullptr;
    const char* field = Field(record, member);
    if (member.kind == Kind::Pointer) {
        const void* pointee = *reinterpret_cast<const void* const*>(field);
        return pointee ? ValueText(s, pointee, member.form, member.type) : nullptr;
    }
    return ValueText(s, field, member.kind, member.type);
}

} // namespace ONVIF::TableBinding
