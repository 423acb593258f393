// The host's coding numbers and media identifiers of the media sub types.
#include <gtest/gtest.h>

#include <objbase.h>

#include "zebmm/com/coding-type.h"

namespace {

TEST(CodingType, GivesTheHostsCodingNumberAndFiveForTheRest)
{
    const struct {
        std::uint32_t mst, coding;
    } cases[] = {
        {zebmm::mstH264, 5},       {zebmm::mstH263, 0},  {zebmm::mstMPEG4, 0}, {zebmm::mstG726, 5},
        {zebmm::mstAudioMPEG4, 9}, {zebmm::mstH265, 11}, {zebmm::mstJPEG, 6},  {zebmm::mstWavelet, 2},
        {zebmm::mstL16, 8},        {zebmm::mstNone, 5},  {0x300, 5},           {zebmm::mstPCMU, 3},
    };
    for (const auto& [mst, coding] : cases)
        EXPECT_EQ(zebmm::com::MediaSubTypeToCoding(mst), coding) << mst;
}

TEST(CodingType, GivesTheMediaIdentifierOrTheZeroIdentifier)
{
    wchar_t text[40];
    ASSERT_GT(StringFromGUID2(zebmm::CodingType::FromMediaSubType(zebmm::mstH264), text, 40), 0);
    EXPECT_STREQ(text, L"{044E7F4A-07DF-42CE-8DBE-DAEC2531140E}");
    ASSERT_GT(StringFromGUID2(zebmm::CodingType::FromMediaSubType(zebmm::mstAuthenticityInfo), text, 40), 0);
    EXPECT_STREQ(text, L"{F90AEE88-E4C5-4C8E-93F2-AD674886A639}");
    for (std::uint32_t none : {0u, 32u, 0x300u, 0x200000u})
        EXPECT_TRUE(IsEqualGUID(zebmm::CodingType::FromMediaSubType(none), GUID{})) << none;
}

} // namespace
