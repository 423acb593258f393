/*
 * Walks the binding's static tables and checks that the links between them hold. An operation
 * leads by index to a type row, a record's row to its first member, and a member through next to
 * the one after it. These links are plain integers that the compiler can't check, so the tests
 * assert an index before they follow it where a bad one would break the walk. Other tests pin the
 * operation numbers and compare the prefixes in member names with the declared namespaces.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "onvif/binding/tables.h"

namespace ONVIF::TableBinding {
namespace {

// The row's index goes into MemberTable unchecked, so it must be 0 or more. That the first member
// is also the only one is checked separately, through next being -1.
const Member& OnlyMember(int wrapperType)
{
    return MemberTable[TypeTable[wrapperType].index];
}

// For these two kinds the row's index is the position of the first member; for the others it is a
// number among the enums or primitives.
bool IsRecord(int type)
{
    return TypeTable[type].kind == TypeKind::Struct || TypeTable[type].kind == TypeKind::Wrapper;
}

// "trt:GetProfiles" gives "trt"; a name without a colon gives an empty string, which the caller
// passes over.
std::string Prefix(const char* name)
{
    const char* colon = std::strchr(name, ':');
    return colon ? std::string(name, colon) : std::string();
}

TEST(BindingTables, EveryOperationWritesOneElementAndReadsItsResponse)
{
    for (int index = 0; index < kOperationCount; ++index) {
        const Operation& operation = OperationTable[index];
        const TypeRow& wrapper = TypeTable[operation.requestType];
        ASSERT_EQ(wrapper.kind, TypeKind::Wrapper) << index;
        ASSERT_GE(wrapper.index, 0) << index;
        const Member& member = OnlyMember(operation.requestType);
        EXPECT_EQ(member.next, -1) << index;
        EXPECT_TRUE(IsRecord(member.type)) << index;
        // A negative responseType marks an operation without a response. Its name must then be
        // empty and its request held as Kind::Struct instead of by pointer. The continue also
        // keeps the negative number from being used as an index below.
        if (operation.responseType < 0) {
            EXPECT_STREQ(operation.response, "") << index;
            EXPECT_EQ(member.kind, Kind::Struct) << index;
            continue;
        }
        EXPECT_EQ(member.kind, Kind::Pointer) << index;
        // The expected name comes from the element that is written, not from the registered one,
        // as the two can have different prefixes. A request written as trt:GetProfiles must be
        // answered by trt:GetProfilesResponse.
        EXPECT_EQ(std::string(operation.response), std::string(member.name) + "Response") << index;
        EXPECT_EQ(TypeTable[operation.responseType].kind, TypeKind::Struct) << index;
    }
}

TEST(BindingTables, KeepsTheOperationIndicesThatCallersUse)
{
    // The registered name and the written element are listed apart because they can differ, in the
    // prefix as at index 90 or in the name itself as at 209. An operation inserted in the middle
    // would shift all later ones, and the rows after it would fail here.
    const struct {
        int index;
        const char* registered;
        const char* written;
    } cases[] = {
        {0, "trt:GetSnapshotUri", "trt:GetSnapshotUri"},
        {1, "trt:SetSynchronizationPoint", "trt:SetSynchronizationPoint"},
        {4, "trt:GetStreamUri", "trt:GetStreamUri"},
        {64, "trt:GetProfiles", "trt:GetProfiles"},
        {70, "trt:GetServiceCapabilities", "trt:GetServiceCapabilities"},
        {75, "tptz:ContinuousMove", "tptz:ContinuousMove"},
        {87, "tptz:GetPresets", "tptz:GetPresets"},
        {90, "tmd:SetRelayOutputState", "tds:SetRelayOutputState"},
        {92, "tmd:GetRelayOutputs", "tds:GetRelayOutputs"},
        {106, "tmd:GetVideoSources", "trt:GetVideoSources"},
        {108, "tmd:GetAudioSources", "trt:GetAudioSources"},
        {127, "tds:SetRelayOutputState", "tds:SetRelayOutputState"},
        {163, "tds:GetCapabilities", "tds:GetCapabilities"},
        {164, "tds:GetWsdlUrl", "tds:GetWsdlUrl"},
        {190, "tds:GetDeviceInformation", "tds:GetDeviceInformation"},
        {192, "tds:GetServices", "tds:GetServices"},
        {197, "ns6:GetEventProperties", "tev:GetEventProperties"},
        {198, "ns6:CreatePullPointSubscription", "tev:CreatePullPointSubscription"},
        {201, "ns5:PullMessages", "tev:PullMessages"},
        {208, "ns10:GetMessages", "wsnt:GetMessages"},
        {209, "d:ProbeMatchOp", "d:ProbeMatches"},
        {210, "d:ProbeOp", "d:Probe"},
        {212, "d:HelloOp", "d:Hello"},
    };
    // Asserted before the loop, since the last row reads index 212, the highest that 213
    // operations allow.
    ASSERT_EQ(kOperationCount, 213);
    for (const auto& [index, registered, written] : cases) {
        EXPECT_STREQ(OperationTable[index].request, registered) << index;
        EXPECT_STREQ(OnlyMember(OperationTable[index].requestType).name, written) << index;
    }
}

TEST(BindingTables, EveryRecordIsAChainOfMembersWithItsAttributesFirst)
{
    for (int type = 0; type < kTypeCount; ++type) {
        const TypeRow& row = TypeTable[type];
        if (!IsRecord(type)) {
            EXPECT_LT(row.index, row.kind == TypeKind::Enum ? kEnumCount : Primitive::Count) << type;
            continue;
        }
        // A record with -2 has no chain to walk. Any other negative index fails the next
        // assertion.
        if (row.index == -2)
            continue;
        ASSERT_GE(row.index, 0) << type;
        int elements = 0;
        bool element = false;
        int index = row.index;
        for (int steps = 0; index >= 0 && steps <= kMemberCount; ++steps) {
            const Member& member = MemberTable[index];
            ASSERT_LT(member.type, kTypeCount) << type << " " << member.name;
            // A sequence needs room for a whole pointer at its offset: with 8-byte pointers,
            // offset 16 asks for a size of at least 24. For other kinds only the first byte is
            // checked. The comparison relies on the sequence kinds standing at the end of the
            // enum, from FirstSequence on.
            EXPECT_LE(member.offset + (member.kind >= Kind::FirstSequence ? sizeof(void*) : 1), row.size) << type;
            // Positive forms are attributes. Once an element has been seen, a further attribute
            // fails, while text counts as neither and may stand anywhere.
            if (member.form > 0) {
                EXPECT_FALSE(element) << "attribute " << member.name << " after an element in type " << type;
            } else if (member.form != Form::Text) {
                element = true;
                ++elements;
            }
            if (member.kind == Kind::Enum || member.kind == Kind::EnumSequence) {
                EXPECT_EQ(TypeTable[member.type].kind, TypeKind::Enum) << member.name;
            }
            if (member.kind == Kind::Pointer && member.form == Form::Element) {
                EXPECT_NE(TypeTable[member.type].kind, TypeKind::Wrapper) << member.name;
            }
            // A chain is a run of neighbouring rows, so next can only be the following row or the
            // end. This also rules out a chain that loops back.
            ASSERT_TRUE(member.next == -1 || member.next == index + 1) << type << " " << member.name;
            index = member.next;
        }
        EXPECT_EQ(index, -1) << type;
        EXPECT_LE(elements, kMostElementMembers) << type;
    }
}

TEST(BindingTables, TheEnvelopeDeclaresEveryPrefixThatAMessageWrites)
{
    std::set<std::string> declared;
    for (const Namespace* row = NamespaceTable; row->id; ++row)
        EXPECT_TRUE(declared.insert(row->id).second) << row->id;
    for (const char* prefix : {"SOAP-ENV", "xsi", "tt", "tds", "trt", "tptz", "tev", "tmd", "wsnt", "wsa5", "wsse"})
        EXPECT_TRUE(declared.count(prefix)) << prefix;
    for (int index = 0; index < kMemberCount; ++index) {
        const std::string prefix = Prefix(MemberTable[index].name);
        // The prefix xml is bound by the XML standard itself and needs no declaration; dom0 is
        // passed over as well.
        if (!prefix.empty() && prefix != "dom0" && prefix != "xml") {
            EXPECT_TRUE(declared.count(prefix)) << MemberTable[index].name;
        }
    }
    std::set<std::string> discovery;
    for (const Namespace* row = DiscoveryNamespaces; row->id; ++row)
        discovery.insert(row->id);
    // This set must match exactly, so an added prefix fails too, whereas the envelope's table
    // above may declare more than the listed ones.
    EXPECT_EQ(discovery, (std::set<std::string>{"SOAP-ENV", "SOAP-ENC", "xsi", "wsa", "d"}));
}

} // namespace
} // namespace ONVIF::TableBinding
