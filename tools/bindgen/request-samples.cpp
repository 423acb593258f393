// request-samples SAMPLES OUT
// Fills the request of every two-way operation from the binding's tables and writes its envelope to OUT/N.xml, N
// being the operation's index, and a request with a filled header to OUT/header.xml. SAMPLES, which bindgen.py
// --samples writes, gives for each member row whether the schema requires it, its choice group and a text that its
// schema type accepts. Every member is filled, down to a depth of twelve records; of a choice only the first member.

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "onvif/binding/generated/enums.h"
#include "onvif/binding/generated/operations/tds-get-device-information.h"
#include "onvif/binding/generated/soap-header.h"
#include "onvif/binding/soap-context.h"
#include "onvif/binding/table-binding.h"

namespace {

using namespace ONVIF::TableBinding;

// One for each row of MemberTable, at the same index. A row that the samples file leaves out keeps
// these defaults: optional, in no choice, with empty text.
struct Sample {
    bool required = false;
    int choice = 0;
    std::string text;
};

// Ends the descent into types that contain themselves. It holds back optional members only; a
// required one is filled at any depth.
constexpr int kMostDepth = 12;

// Fills a record by mutual recursion: Record walks the member rows, MemberValue decides between a
// sequence, a pointer and a value in place, New allocates, and Value writes the value or goes back
// to Record for a nested record. Everything allocated belongs to the soap context, so the result
// lives no longer than that, and the samples must outlive the Filler, which holds a reference.
class Filler {
public:
    Filler(soap* s, const std::vector<Sample>& samples) : m_soap(s), m_samples(samples) {}

    // The type must be a struct or wrapper, since its row's index is followed as the head of a
    // member list that a negative index ends. The memory must be zeroed beforehand: members
    // skipped here are not touched and have to read as null or 0.
    void Record(void* record, int typeIndex, int depth)
    {
        std::set<int> choices;
        for (int index = TypeTable[typeIndex].index; index >= 0; index = MemberTable[index].next) {
            const Member& member = MemberTable[index];
            const Sample& sample = m_samples[index];
            if (member.name[0] == '-')
                continue;
            if (!sample.required && (depth >= kMostDepth || !Writable(member.type)))
                continue;
            // Comes after the other checks on purpose: a member skipped above does not use up its
            // choice group. If the first member of group 3 is optional and not writable, the
            // second one is filled instead; once one is in, insert fails for the rest of the
            // group.
            if (sample.choice && !choices.insert(sample.choice).second)
                continue;
            MemberValue(static_cast<char*>(record) + member.offset, member, sample, depth);
        }
    }

private:
    // A record that must hold an element of any kind can't be filled: what its one "-any" member holds goes out as
    // text.
    bool Writable(int typeIndex) const
    {
        // Looks at the struct's own rows only, not at records nested in it.
        const TypeRow& row = TypeTable[typeIndex];
        if (row.kind != TypeKind::Struct)
            return true;
        for (int index = row.index; index >= 0; index = MemberTable[index].next) {
            const Member& member = MemberTable[index];
            if (!std::strcmp(member.name, "-any") && member.kind == Kind::String && m_samples[index].required)
                return false;
        }
        return true;
    }

    void MemberValue(char* field, const Member& member, const Sample& sample, int depth)
    {
        // Relies on the sequence kinds standing last in Kind. The offset of such a member is that
        // of its pointer, and the element count is an int one pointer width before it; both are
        // set together, for a sequence of one element.
        if (member.kind >= Kind::FirstSequence) {
            *reinterpret_cast<int*>(field - sizeof(void*)) = 1;
            *reinterpret_cast<void**>(field) = New(member.type, sample, depth);
            return;
        }
        if (member.kind == Kind::Pointer) {
            *reinterpret_cast<void**>(field) = New(member.type, sample, depth);
            return;
        }
        Value(field, member.type, sample, depth);
    }

    void* New(int typeIndex, const Sample& sample, int depth)
    {
        void* value = soap_malloc(m_soap, TypeTable[typeIndex].size);
        // soap_malloc does not clear its memory, and Record counts on zeros in what it skips.
        std::memset(value, 0, TypeTable[typeIndex].size);
        Value(value, typeIndex, sample, depth);
        return value;
    }

    // Depth grows only here, on entering a nested record; pointers and sequences pass it on
    // unchanged. The sample's text matters for strings and hex values alone.
    void Value(void* place, int typeIndex, const Sample& sample, int depth)
    {
        const TypeRow& row = TypeTable[typeIndex];
        switch (row.kind) {
        case TypeKind::Wrapper:
        case TypeKind::Struct:
            Record(place, typeIndex, depth + 1);
            break;
        // Enums are stored as 32 bits and get 0 whatever the sample text says.
        case TypeKind::Enum:
            *static_cast<std::int32_t*>(place) = 0;
            break;
        case TypeKind::String:
            *static_cast<const char**>(place) = soap_strdup(m_soap, sample.text.c_str());
            break;
        case TypeKind::HexBinary:
            Hex(static_cast<ONVIF::xsd__hexBinary*>(place), sample.text);
            break;
        // For a numeric type the row's index is a primitive's code, not the head of a member list.
        case TypeKind::Numeric:
            Number(place, row.index);
            break;
        }
    }

    // The two fractions are exact in binary, so they are written without rounding noise.
    static void Number(void* place, int primitive)
    {
        switch (primitive) {
        case Primitive::Int:
            *static_cast<int*>(place) = 1;
            break;
        case Primitive::Float:
            *static_cast<float*>(place) = 1.5f;
            break;
        case Primitive::Double:
            *static_cast<double*>(place) = 2.5;
            break;
        case Primitive::UnsignedInt:
            *static_cast<unsigned int*>(place) = 1;
            break;
        case Primitive::UnsignedLong:
            *static_cast<std::uint64_t*>(place) = 1;
            break;
        default:
            break; // a dateTime of 0 is the epoch
        }
    }

    // Two digits make a byte: "0AFF" gives size 2 with 0x0A and 0xFF, and an empty text gives one
    // zero byte. Characters that are not hex digits make stoi throw. The one byte extra keeps the
    // allocation from being empty when the size is 0.
    void Hex(ONVIF::xsd__hexBinary* value, const std::string& text)
    {
        const std::string digits = text.empty() ? "00" : text;
        value->__size = static_cast<int>(digits.size() / 2);
        value->__ptr = static_cast<unsigned char*>(soap_malloc(m_soap, value->__size + 1));
        for (int i = 0; i < value->__size; ++i)
            value->__ptr[i] = static_cast<unsigned char>(std::stoi(digits.substr(2 * i, 2), nullptr, 16));
    }

    // Not owned; the caller keeps it alive until the envelope is written.
    soap* m_soap;
    const std::vector<Sample>& m_samples;
};

// The header of a call with WS-Security, and the WS-Addressing members that a discovery message adds.
bool WriteHeaderSample(const std::string& path)
{
    using namespace ONVIF;
    _wsse__Password password{"http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-username-token-profile-1.0"
                             "#PasswordDigest",
                             "AAAA"};
    _wsse__UsernameToken token{nullptr, "user", &password, "AAAA", "2020-01-01T00:00:00Z"};
    // The header only points to these locals, so they must stay in scope until WriteEnvelope has
    // returned. Members not set stay null through the empty braces.
    _wsse__Security security{};
    security.UsernameToken = &token;
    wsa__EndpointReferenceType replyTo{};
    replyTo.Address = "http://schemas.xmlsoap.org/ws/2004/08/addressing/role/anonymous";
    _SOAP_ENV__Header header{};
    header.Action = "http://www.onvif.org/ver10/device/wsdl/GetDeviceInformation";
    header.MessageID = "urn:uuid:00000000-0000-0000-0000-000000000001";
    header.ReplyTo = &replyTo;
    header.To = "urn:schemas-xmlsoap-org:ws:2005:04:discovery";
    header.To_ = "http://www.example.com/onvif/device_service";
    header.Security = &security;
    _tds__GetDeviceInformation request{};
    const __tds__GetDeviceInformation wrapper{&request};
    SoapContext writer;
    std::string envelope;
    if (writer.WriteEnvelope(&header, Operation::tds__GetDeviceInformation, &wrapper, envelope)) {
        std::cerr << "request-samples: header not written: " << writer.Error() << "\n";
        return false;
    }
    std::ofstream(path) << envelope;
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::cerr << "usage: request-samples SAMPLES OUT\n";
        return 2;
    }
    // Sized to the whole member table, so that Filler can index it by any member row without a
    // check.
    std::vector<Sample> samples(kMemberCount);
    std::ifstream input(argv[1]);
    for (std::string line; std::getline(input, line);) {
        std::istringstream fields(line);
        int row = 0, required = 0;
        Sample sample;
        fields >> row >> required >> sample.choice;
        // Eats the one separator after the choice, so that the text starts right behind it and may
        // hold spaces: "12 1 0 some text" makes row 12 required, in no choice, with the text "some
        // text".
        fields.get();
        std::getline(fields, sample.text);
        sample.required = required;
        if (row >= 0 && row < kMemberCount)
            samples[row] = sample;
    }
    int written = 0;
    for (int operation = 0; operation < kOperationCount; ++operation) {
        // A negative response type marks a one-way operation. Skipping it leaves a gap in the file
        // numbers, since files are named by operation index and not by the count written.
        if (OperationTable[operation].responseType < 0)
            continue;
        // A new arena for each operation holds the request while a separate context writes it;
        // both must last until the envelope is complete.
        ONVIF::SoapContext arena;
        ONVIF::SoapContext writer;
        const int wrapperType = OperationTable[operation].requestType;
        void* wrapper = soap_malloc(arena.Get(), TypeTable[wrapperType].size);
        std::memset(wrapper, 0, TypeTable[wrapperType].size);
        // Starting at -1 leaves the wrapper out of the depth: the request record inside it is
        // entered at 0. Records at depths 0 to 11 get their optional members, those from 12 on
        // only the required ones.
        Filler(arena.Get(), samples).Record(wrapper, wrapperType, -1);
        std::string envelope;
        // A nonzero result is a failure and ends the whole run with exit code 1; envelopes written
        // before it stay in the folder.
        if (writer.WriteEnvelope(nullptr, operation, wrapper, envelope)) {
            std::cerr << "request-samples: operation " << operation << " not written: " << writer.Error() << "\n";
            return 1;
        }
        std::ofstream(std::string(argv[2]) + "/" + std::to_string(operation) + ".xml") << envelope;
        ++written;
    }
    if (!WriteHeaderSample(std::string(argv[2]) + "/header.xml"))
        return 1;
    std::cout << written << " requests and a header\n";
    return 0;
}
