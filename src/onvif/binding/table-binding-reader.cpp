#include "onvif/binding/table-binding.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "onvif/binding/generated/enums.h"
#include "onvif/binding/primitives.h"

namespace ONVIF::TableBinding {

namespace {

static_assert(kMostElementMembers <= 32, "a record's element members are tracked in a fixed array");
constexpr int kSlots = 32;

char* Field(void* record, const Member& member)
{
    return static_cast<char*>(record) + member.offset;
}

int& SequenceCount(void* record, const Member& member)
{
    return *reinterpret_cast<int*>(Field(record, member) - sizeof(void*));
}

// One element member while its record is read: how often it may still occur, or the items read so far.
struct Slot {
    int member;
    int allowance;
    char* items;
    int count;
    int capacity;
};

// Makes room for one more item of a sequence in the arena; the items read so far move along.
char* PushItem(soap* s, Slot& slot, std::size_t size)
{
    if (slot.count >= kMaxSequenceItems) {
        s->error = SOAP_OCCURS;
        return nullptr;
    }
    if (slot.count == slot.capacity) {
        const int capacity = slot.capacity ? slot.capacity * 2 : 4;
        auto* items = static_cast<char*>(soap_malloc(s, size * capacity));
        if (!items)
            return nullptr;
        if (slot.count)
            std::memcpy(items, slot.items, size * slot.count);
        slot.items = items;
        slot.capacity = capacity;
    }
    char* item = slot.items + size * slot.count;
    std::memset(item, 0, size);
    return item;
}

// Skips the element whose start tag was just peeked, with all it holds.
bool SkipElement(soap* s)
{
    s->peeked = 0;
    if (!s->body)
        return true;
    if (++s->level > s->maxlevel) {
        s->error = SOAP_LEVEL;
        return false;
    }
    return soap_element_end_in(s, nullptr) == SOAP_OK;
}

// The prefix of each start tag in a literal, "" for a name without one, in the order of first use.
std::vector<std::string> UsedPrefixes(std::string_view text)
{
    std::vector<std::string> prefixes;
    for (auto at = text.find('<'); at != std::string_view::npos; at = text.find('<', at + 1)) {
        if (at + 1 >= text.size() || text[at + 1] == '/' || text[at + 1] == '?' || text[at + 1] == '!')
            continue;
        const auto name = text.substr(at + 1, text.find_first_of(" \t\r\n/>", at + 1) - at - 1);
        const auto colon = name.find(':');
        std::string prefix(colon == std::string_view::npos ? std::string_view() : name.substr(0, colon));
        if (prefix != "xml" && std::find(prefixes.begin(), prefixes.end(), prefix) == prefixes.end())
            prefixes.push_back(std::move(prefix));
    }
    return prefixes;
}

std::string Declaration(const std::string& prefix)
{
    return prefix.empty() ? "xmlns=" : "xmlns:" + prefix + "=";
}

// The URI that the reader has in scope for a prefix, or null; a prefix without a binding is no error here.
const char* InScope(soap* s, const std::string& prefix)
{
    const int error = s->error;
    const char* uri = soap_current_namespace_tag(s, (prefix.empty() ? "x" : prefix + ":x").c_str());
    s->error = error;
    return uri;
}

std::string AttributeText(std::string_view value)
{
    std::string text;
    for (const char c : value) {
        if (c == '&')
            text += "&amp;";
        else if (c == '<')
            text += "&lt;";
        else if (c == '"')
            text += "&quot;";
        else
            text.push_back(c);
    }
    return text;
}

// A literal of a whole element keeps the declarations of the prefixes that it uses, and of the default namespace, so
// that it can be read on its own: its own prefix as it was in scope at its start tag (rootUri), the others as they
// are in scope around it. A declaration inside the literal stands as it is.
char* SelfContained(soap* s, char* literal, const char* rootUri)
{
    if (!literal || literal[0] != '<')
        return literal;
    const std::string_view text(literal);
    const auto nameEnd = text.find_first_of(" \t\r\n/>", 1);
    if (nameEnd == std::string_view::npos)
        return literal;
    const auto rootName = text.substr(1, nameEnd - 1);
    const auto colon = rootName.find(':');
    const std::string rootPrefix(colon == std::string_view::npos ? std::string_view() : rootName.substr(0, colon));
    std::string added;
    for (const auto& prefix : UsedPrefixes(text)) {
        const auto declaration = Declaration(prefix);
        const bool root = prefix == rootPrefix;
        const auto scope = root ? text.substr(0, text.find('>')) : text;
        if (scope.find(declaration) != std::string_view::npos)
            continue;
        const char* uri = root ? rootUri : InScope(s, prefix);
        if (uri && *uri)
            added += " " + declaration + "\"" + AttributeText(uri) + "\"";
    }
    if (added.empty())
        return literal;
    const std::string whole = std::string(text.substr(0, nameEnd)) + added + std::string(text.substr(nameEnd));
    return soap_strdup(s, whole.c_str());
}

// Reads the next element, whatever it is, as literal XML.
bool ReadLiteral(soap* s, const char* tag, char** place)
{
    const char* uri = nullptr;
    if (*tag == '-' && !soap_peek_element(s))
        uri = soap_current_namespace_tag(s, s->tag);
    if (!soap_inliteral(s, tag, place))
        return false;
    if (*tag == '-' && *place) {
        // The runtime keeps the blanks that follow the element's end.
        for (char* end = *place + std::strlen(*place); end > *place && static_cast<unsigned char>(end[-1]) <= 32; --end)
            end[-1] = '\0';
    }
    *place = SelfContained(s, *place, uri);
    return true;
}

const char* TypeText(const char* type)
{
    return type && *type ? type : nullptr;
}

bool ReadElementMember(soap* s, void* record, Slot& slot)
{
    const Member& member = MemberAt(slot.member);
    char* field = Field(record, member);
    if (IsSequence(member)) {
        const bool literal = member.form == Form::Any;
        if (literal ? soap_peek_element(s) != SOAP_OK : soap_element_begin_in(s, member.name, 1, nullptr) != SOAP_OK) {
            if (literal && s->error == SOAP_NO_TAG)
                s->error = SOAP_TAG_MISMATCH;
            return false;
        }
        if (!literal)
            soap_revert(s);
        const auto size = static_cast<std::size_t>(TypeTable[member.type].size);
        char* item = PushItem(s, slot, size);
        if (!item)
            return false;
        if (literal
                ? !ReadLiteral(s, std::strcmp(member.name, "-any") ? member.name : "-", reinterpret_cast<char**>(item))
                : !ReadValue(s, member.name, item, "", member.type))
            return false;
        ++slot.count;
        return true;
    }
    if (member.kind == Kind::Pointer)
        return ReadPointer(s, member.name, field, "", member.type) != nullptr;
    if (member.form == Form::Any) {
        if (soap_element_begin_in(s, member.name, 1, nullptr))
            return false;
        soap_revert(s);
        return ReadLiteral(s, member.name, reinterpret_cast<char**>(field));
    }
    if (!std::strcmp(member.name, "-any")) {
        if (soap_peek_element(s)) {
            if (s->error == SOAP_NO_TAG)
                s->error = SOAP_TAG_MISMATCH;
            return false;
        }
        return ReadLiteral(s, "-", reinterpret_cast<char**>(field));
    }
    if (member.kind == Kind::Struct)
        return ReadStruct(s, member.name, field, "", member.type) != nullptr;
    return ReadValue(s, member.name, field, "", member.type) != nullptr;
}

// Reads the children of a record's element up to its end tag. Children that no member takes are skipped.
bool ReadChildren(soap* s, void* record, Slot* slots, int count)
{
    for (;;) {
        if (soap_peek_element(s)) {
            if (s->error != SOAP_NO_TAG)
                return false;
            s->error = SOAP_OK;
            return true;
        }
        bool taken = false;
        for (int i = 0; i < count && !taken; ++i) {
            Slot& slot = slots[i];
            if (!IsSequence(MemberAt(slot.member)) && slot.allowance <= 0)
                continue;
            s->error = SOAP_OK;
            if (ReadElementMember(s, record, slot)) {
                taken = true;
                --slot.allowance;
            } else if (s->error != SOAP_TAG_MISMATCH && s->error != SOAP_NO_TAG) {
                return false;
            }
        }
        s->error = SOAP_OK;
        if (!taken && !SkipElement(s))
            return false;
    }
}

bool CloseAndCheck(soap* s, void* record, Slot* slots, int count)
{
    for (int i = 0; i < count; ++i) {
        const Slot& slot = slots[i];
        const Member& member = MemberAt(slot.member);
        if (IsSequence(member)) {
            SequenceCount(record, member) = slot.count;
            *reinterpret_cast<char**>(Field(record, member)) = slot.count ? slot.items : nullptr;
            if (member.minOccurs > 1 && slot.count < member.minOccurs) {
                s->error = SOAP_OCCURS;
                return false;
            }
        } else if (member.minOccurs > 0 && slot.allowance > member.maxOccurs - member.minOccurs) {
            s->error = SOAP_OCCURS;
            return false;
        }
    }
    return true;
}

bool Convert(soap* s, const char* text, void* place, std::int32_t kind, int typeIndex)
{
    switch (kind) {
    case Kind::String:
        *static_cast<const char**>(place) = soap_strdup(s, text);
        return true;
    case Kind::Int:
        return soap_s2int(s, text, static_cast<int*>(place)) == SOAP_OK;
    case Kind::Float:
        return TextToFloat(text, *static_cast<float*>(place));
    case Kind::Double:
        return TextToDouble(text, *static_cast<double*>(place));
    case Kind::UnsignedInt:
        return soap_s2unsignedInt(s, text, static_cast<unsigned int*>(place)) == SOAP_OK;
    case Kind::UnsignedLong:
        return soap_s2ULONG64(s, text, static_cast<ULONG64*>(place)) == SOAP_OK;
    case Kind::DateTime:
        return soap_s2dateTime(s, text, static_cast<std::time_t*>(place)) == SOAP_OK;
    case Kind::Enum:
        return EnumFromText(s, text, place, TypeTable[typeIndex].index) == SOAP_OK;
    default:
        return false;
    }
}

} // namespace

void* ReadStruct(soap* s, const char* tag, void* record, const char* type, int typeIndex)
{
    const TypeRow& row = TypeTable[typeIndex];
    if (soap_element_begin_in(s, tag, 0, TypeText(type)))
        return nullptr;
    const bool body = s->body; // later elements overwrite it
    if (!record)
        record = soap_malloc(s, row.size);
    if (!record)
        return nullptr;
    std::memset(record, 0, row.size);

    Slot slots[kSlots];
    int count = 0;
    int text = -1;
    for (int index = row.index; index >= 0; index = MemberAt(index).next) {
        const Member& member = MemberAt(index);
        if (member.form > 0) {
            if (ReadAttribute(s, member.name, record, index))
                return nullptr;
        } else if (member.form == Form::Text) {
            text = index;
        } else if (count < kSlots) {
            slots[count++] = Slot{index, member.maxOccurs, nullptr, 0, 0};
        }
    }
    if (text >= 0) {
        // The text is the element's own content: read it again from its start tag.
        soap_revert(s);
        *s->id = '\0';
        const Member& member = MemberAt(text);
        if (!ReadValue(s, tag, Field(record, member), "", member.type))
            return nullptr;
        return record;
    }
    if (body && !ReadChildren(s, record, slots, count))
        return nullptr;
    if (!CloseAndCheck(s, record, slots, count))
        return nullptr;
    if (body && soap_element_end_in(s, tag))
        return nullptr;
    return record;
}

void* GetElement(soap* s, const char*, void* record, const char*, int typeIndex)
{
    const TypeRow& row = TypeTable[typeIndex];
    if (!record)
        record = soap_malloc(s, row.size);
    if (!record)
        return nullptr;
    std::memset(record, 0, row.size);
    if (row.index < 0)
        return record;
    const Member& member = MemberAt(row.index);
    void* read = member.kind == Kind::Struct ? ReadStruct(s, member.name, Field(record, member), "", member.type)
                                             : ReadPointer(s, member.name, Field(record, member), "", member.type);
    if (!read && s->error != SOAP_NO_TAG)
        return nullptr;
    s->error = SOAP_OK;
    return record;
}

void* ReadValue(soap* s, const char* tag, void* place, const char* type, int typeIndex)
{
    const TypeRow& row = TypeTable[typeIndex];
    switch (row.kind) {
    case TypeKind::Wrapper:
    case TypeKind::Struct:
        return ReadStruct(s, tag, place, type, typeIndex);
    case TypeKind::Enum:
        return ReadEnum(s, tag, place, type, typeIndex);
    case TypeKind::Numeric:
    case TypeKind::String:
        return PrimitiveTable[row.index].read(s, tag, place, type, static_cast<int>(row.gsoapType));
    case TypeKind::HexBinary:
        return ReadHexBinary(s, tag, place, type, typeIndex);
    }
    s->error = SOAP_TYPE;
    return nullptr;
}

void* ReadPointer(soap* s, const char* tag, void* pointer, const char* type, int typeIndex)
{
    if (soap_element_begin_in(s, tag, 1, nullptr))
        return nullptr;
    auto** place = static_cast<void**>(pointer ? pointer : soap_malloc(s, sizeof(void*)));
    if (!place)
        return nullptr;
    *place = nullptr;
    if (s->null) {
        if (s->body && soap_element_end_in(s, tag))
            return nullptr;
        return place;
    }
    soap_revert(s);
    *place = ReadValue(s, tag, nullptr, type, typeIndex);
    return *place ? place : nullptr;
}

int ReadAttribute(soap* s, const char* name, void* record, int memberIndex)
{
    const Member& member = MemberAt(memberIndex);
    const bool required = member.minOccurs >= 1;
    const char* text = soap_attr_value(s, name, 0, 0);
    s->error = SOAP_OK;
    if (!text)
        return SOAP_OK;
    char* field = Field(record, member);
    if (member.kind == Kind::Pointer) {
        void* value = soap_malloc(s, TypeTable[member.type].size);
        if (!value)
            return s->error = SOAP_EOM;
        std::memset(value, 0, TypeTable[member.type].size);
        if (Convert(s, text, value, member.form, member.type))
            *reinterpret_cast<void**>(field) = value;
        s->error = SOAP_OK;
        return SOAP_OK;
    }
    if (!Convert(s, text, field, member.kind, member.type) && required)
        return s->error = SOAP_TYPE;
    s->error = SOAP_OK;
    return SOAP_OK;
}

void* ReadEnum(soap* s, const char* tag, void* place, const char* type, int typeIndex)
{
    if (soap_element_begin_in(s, tag, 0, TypeText(type)))
        return nullptr;
    auto* value = static_cast<std::int32_t*>(place ? place : soap_malloc(s, sizeof(std::int32_t)));
    if (!value)
        return nullptr;
    const char* text = soap_value(s);
    if (!text)
        return nullptr;
    if (EnumFromText(s, text, value, TypeTable[typeIndex].index))
        return nullptr;
    if (s->body && soap_element_end_in(s, tag))
        return nullptr;
    return value;
}

void* ReadHexBinary(soap* s, const char* tag, void* place, const char* type, int)
{
    if (soap_element_begin_in(s, tag, 1, nullptr))
        return nullptr;
    if (*s->type && type && *type && soap_match_tag(s, s->type, type) && soap_match_tag(s, s->type, ":hexBinary")) {
        s->error = SOAP_TYPE;
        return nullptr;
    }
    auto* value = static_cast<xsd__hexBinary*>(place ? place : soap_malloc(s, sizeof(xsd__hexBinary)));
    if (!value)
        return nullptr;
    value->__ptr = nullptr;
    value->__size = 0;
    if (s->body) {
        value->__ptr = soap_gethex(s, &value->__size);
        if (!value->__ptr && s->error)
            return nullptr;
        if (soap_element_end_in(s, tag))
            return nullptr;
    }
    return value;
}

int EnumFromText(soap* s, const char* text, void* place, int enumIndex)
{
    if (!text)
        return SOAP_OK;
    std::string_view name(text);
    while (!name.empty() &&
           (name.front() == ' ' || name.front() == '\t' || name.front() == '\r' || name.front() == '\n'))
        name.remove_prefix(1);
    while (!name.empty() && (name.back() == ' ' || name.back() == '\t' || name.back() == '\r' || name.back() == '\n'))
        name.remove_suffix(1);
    if (name.empty())
        return SOAP_OK;
    if (const auto colon = name.find(':'); colon != std::string_view::npos)
        name.remove_prefix(colon + 1);
    for (const EnumName* entry = EnumTable[enumIndex]; entry->name; ++entry) {
        if (name == entry->name) {
            *static_cast<std::int32_t*>(place) = static_cast<std::int32_t>(entry->code);
            return SOAP_OK;
        }
    }
    int number = 0;
    if (soap_s2int(s, text, &number) == SOAP_OK) {
        *static_cast<std::int32_t*>(place) = number;
        return SOAP_OK;
    }
    return s->error = SOAP_TYPE;
}

void SetDefaults(soap* s, void* record, int typeIndex)
{
    const TypeRow& row = TypeTable[typeIndex];
    if (row.kind != TypeKind::Struct && row.kind != TypeKind::Wrapper) {
        std::memset(record, 0, row.size);
        return;
    }
    for (int index = row.index; index >= 0; index = MemberAt(index).next) {
        const Member& member = MemberAt(index);
        char* field = Field(record, member);
        if (IsSequence(member)) {
            SequenceCount(record, member) = 0;
            *reinterpret_cast<void**>(field) = nullptr;
        } else if (member.kind == Kind::Struct) {
            SetDefaults(s, field, member.type);
        } else if (member.kind == Kind::Pointer || member.kind == Kind::String) {
            *reinterpret_cast<void**>(field) = nullptr;
        } else {
            std::memset(field, 0, TypeTable[member.type].size);
        }
    }
}

} // namespace ONVIF::TableBinding
