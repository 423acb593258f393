// The host's coding numbers and media identifiers of the media sub types.
#include <gtest/gtest.h>

#include <objbase.h>

#include <string>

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

std::wstring Text(const GUID& id)
{
    wchar_t text[40] = {};
    StringFromGUID2(id, text, 40);
    return text;
}

TEST(CodingType, GivesTheMediaIdentifierOrTheZeroIdentifier)
{
    const struct {
        std::uint32_t mst;
        const wchar_t* id;
    } cases[] = {
        {zebmm::mstH263, L"{4F902AC5-2FE6-429F-8C65-992ECE5BC366}"},
        {zebmm::mstH264, L"{044E7F4A-07DF-42CE-8DBE-DAEC2531140E}"},
        {zebmm::mstMPEG2, L"{DBFBF102-1772-4063-B118-43880C3C7059}"},
        {zebmm::mstMPEG4, L"{47CA02C0-9A56-45C6-B400-9BEFB11D850C}"},
        {zebmm::mstJPEG, L"{205F8E46-F735-4A69-954F-8F1A06F1BF77}"},
        {zebmm::mstUncompressedVideo, L"{35986DA7-F71F-4ACE-A7FF-E82972B1E7E9}"},
        {zebmm::mstH265, L"{5A0FB2A1-1143-422E-9CDA-E98E6F185C61}"},
        {zebmm::mstPCMA, L"{50A2E4B2-286B-43C4-BBE7-BA33FBCAE504}"},
        {zebmm::mstPCMU, L"{BE7A52F3-C9AD-4F05-BA5F-AF33A568945C}"},
        {zebmm::mstG726, L"{CD50E196-19A9-41F8-BD1A-BE7966003EED}"},
        {zebmm::mstL16, L"{2B37B63B-928B-4825-9881-451962C81B44}"},
        {zebmm::mstUncompressedAudio, L"{0424A106-625B-43F5-AEA1-8CF75576F092}"},
        {zebmm::mstAudioMPEG4, L"{CF0DBAF3-6EDD-449B-BE17-89401080BDDB}"},
        {zebmm::mstAudioMPEG2, L"{13E9CF78-64FB-4374-97A3-00E92527B09E}"},
        {zebmm::mstZEB, L"{6B61F4BB-877E-4278-A72C-C71E76D04D1D}"},
        {zebmm::mstPicInfo_ZEB, L"{EE1F7967-3A0A-4BE1-85C9-DBBE1DD22F51}"},
        {zebmm::mstAlarmTextExtension, L"{132BEC2D-FDB6-4479-AB77-39D8F7967EE9}"},
        {zebmm::mstAuthenticityInfo, L"{F90AEE88-E4C5-4C8E-93F2-AD674886A639}"},
    };
    for (const auto& [mst, id] : cases)
        EXPECT_EQ(Text(zebmm::CodingType::FromMediaSubType(mst)), id) << mst;
    EXPECT_EQ(Text(zebmm::CodingType::GapStart), L"{22791E86-0936-4545-B8EC-04C0D523E8D6}");
    EXPECT_EQ(Text(zebmm::CodingType::GapEnd), L"{703E40DD-AA82-4B1D-B152-58A86D7856E7}");
    EXPECT_EQ(Text(zebmm::CodingType::MetaFrame), L"{24A40526-5830-42D3-AFAA-0CC404CABB0F}");
    for (std::uint32_t none : {0u, 32u, 0x300u, 0x200000u})
        EXPECT_TRUE(IsEqualGUID(zebmm::CodingType::FromMediaSubType(none), GUID{})) << none;
}

} // namespace
