// Stream items made from frames, and the collection in which they reach the host.
#include <gtest/gtest.h>

#include <cmath>

#include "com-fixture.h"
#include "comkit/object.h"
#include "host/host-core.h"
#include "zebmm/com/coding-type.h"
#include "zebmm/com/ombv-encoded-frame-factory.h"
#include "zebmm/com/open-stream-item.h"
#include "zebmm/com/open-stream-items.h"

namespace {

using comkit::Ptr;
using zebmm::com::COpenStreamItem;
using StreamItems = test::ComTest;

constexpr double kOleDateOf2000 = 36526.0; // 1899-12-30 to 2000-01-01

std::shared_ptr<zebmm::EncodedFrame> Plain(std::uint32_t mst, std::uint32_t type, bool disc = false)
{
    auto frame = std::make_shared<zebmm::EncodedFrame>();
    frame->mst = mst;
    frame->type = type;
    frame->disc = disc;
    frame->ts = zebbase::Time(0, 0);
    return frame;
}

TEST_F(StreamItems, AFrameGivesItsKindIdentifierAndPayload)
{
    auto core = comkit::Make<host::Core>();
    {
        auto frame = zebmm::com::OMBVEncodedFrameFactory(core.Get()).CreateFrame();
        frame->mst = zebmm::mstH264;
        frame->type = zebmm::eftP;
        frame->disc = true;
        frame->prio = 3;
        auto item = comkit::Make<COpenStreamItem>();
        item->Init(frame);
        ULONG kind = 0, priority = 0;
        GUID id{};
        EXPECT_HRESULT_SUCCEEDED(item->GetFrameKind(&kind));
        EXPECT_HRESULT_SUCCEEDED(item->GetPriority(&priority));
        EXPECT_HRESULT_SUCCEEDED(item->GetMediaId(&id));
        EXPECT_EQ(kind, 0x10002u);
        EXPECT_EQ(priority, 3u);
        EXPECT_TRUE(IsEqualGUID(id, zebmm::CodingType::FromMediaSubType(zebmm::mstH264)));
        Ptr<IUnknown> payload;
        EXPECT_HRESULT_SUCCEEDED(item->GetPayload(payload.Put()));
        EXPECT_EQ(payload.Get(), static_cast<IUnknown*>(static_cast<IOpenBuffer*>(core->Buffers()[0].Get())));
    }
    core.Reset();
}

TEST_F(StreamItems, KindsAndIdentifiersFollowTheFrameType)
{
    const struct {
        std::uint32_t type;
        ULONG kind;
        GUID id;
    } cases[] = {
        {zebmm::eftI, 1, zebmm::CodingType::FromMediaSubType(zebmm::mstH264)},
        {zebmm::eftB, 4, zebmm::CodingType::FromMediaSubType(zebmm::mstH264)},
        {zebmm::eftAudio, 1, zebmm::CodingType::FromMediaSubType(zebmm::mstH264)},
        {zebmm::eftGapStart, 0, zebmm::CodingType::GapStart},
        {zebmm::eftGapEnd, 0, zebmm::CodingType::GapEnd},
        {zebmm::eftUnknown, 0, zebmm::CodingType::FromMediaSubType(zebmm::mstH264)},
    };
    for (const auto& [type, kind, id] : cases) {
        auto item = comkit::Make<COpenStreamItem>();
        item->Init(Plain(zebmm::mstH264, type)); // no host buffer: an item without payload
        ULONG got = 99;
        GUID gotId{};
        EXPECT_HRESULT_SUCCEEDED(item->GetFrameKind(&got));
        EXPECT_HRESULT_SUCCEEDED(item->GetMediaId(&gotId));
        EXPECT_EQ(got, kind) << type;
        EXPECT_TRUE(IsEqualGUID(gotId, id)) << type;
        IUnknown* payload = reinterpret_cast<IUnknown*>(1);
        EXPECT_EQ(item->GetPayload(&payload), S_OK);
        EXPECT_EQ(payload, nullptr);
    }
}

TEST_F(StreamItems, TimesReadAsOleDatesAndAsTicks)
{
    auto item = comkit::Make<COpenStreamItem>();
    auto frame = Plain(zebmm::mstH264, zebmm::eftI);
    frame->rxTime = zebbase::Time(90 * 86'400'000LL, 45);
    item->Init(frame);
    DATE first = 0, arrival = 0, second = 0;
    EXPECT_HRESULT_SUCCEEDED(item->GetFirstTime(&first));
    EXPECT_HRESULT_SUCCEEDED(item->GetArrivalTime(&arrival));
    EXPECT_DOUBLE_EQ(first, kOleDateOf2000);
    EXPECT_DOUBLE_EQ(arrival, kOleDateOf2000 + 1);
    LONGLONG ticks = 0;
    ULONG perMs = 0, uncertainty = 0;
    EXPECT_HRESULT_SUCCEEDED(item->GetArrivalTicks(&ticks, &perMs, &uncertainty));
    EXPECT_EQ(ticks, 90 * 86'400'000LL);
    EXPECT_EQ(perMs, 90u);
    EXPECT_EQ(uncertainty, 45u);
    EXPECT_EQ(item->GetFirstTicks(&ticks, nullptr, &uncertainty), E_POINTER);

    item->SetFirstTime(zebbase::Time::MinusInfinity());
    EXPECT_HRESULT_SUCCEEDED(item->GetFirstTime(&first));
    EXPECT_TRUE(std::isinf(first) && first < 0);
    EXPECT_HRESULT_SUCCEEDED(item->GetFirstTicks(&ticks, &perMs, &uncertainty));
    EXPECT_EQ(static_cast<unsigned long long>(ticks), 0x8000000000000001ull);
    EXPECT_HRESULT_SUCCEEDED(item->GetSecondTime(&second));
    EXPECT_DOUBLE_EQ(second, kOleDateOf2000);

    EXPECT_EQ(item->GetFirstTime(nullptr), E_POINTER);
    EXPECT_EQ(item->GetPayload(nullptr), E_POINTER);
}

TEST_F(StreamItems, TheCollectionAnswersByIndexCountAndEnumerator)
{
    auto items = comkit::Make<zebmm::com::COpenStreamItems>();
    auto item = comkit::Make<COpenStreamItem>();
    EXPECT_EQ(items->Add(item.Get()), S_OK);
    Ptr<IStreamItem> got;
    EXPECT_EQ(items->Item(1, got.Put()), S_OK);
    EXPECT_EQ(got.Get(), static_cast<IStreamItem*>(item.Get()));
    EXPECT_EQ(items->Item(0, got.Put()), E_INVALIDARG);
    EXPECT_EQ(items->Item(2, got.Put()), E_FAIL);
    EXPECT_EQ(items->Item(1, nullptr), E_POINTER);
    LONG count = 0;
    EXPECT_EQ(items->Count(&count), S_OK);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(items->Count(nullptr), E_POINTER);

    Ptr<IUnknown> unknown;
    ASSERT_EQ(items->Enum(unknown.Put()), S_OK);
    auto enumerator = unknown.As<IEnumVARIANT>();
    ASSERT_TRUE(enumerator);
    EXPECT_EQ(items->Add(nullptr), S_OK); // an empty entry, seen by the enumerator that already lives
    EXPECT_EQ(items->Item(2, got.Put()), S_OK);
    EXPECT_FALSE(got);
    VARIANT values[3];
    ULONG fetched = 0;
    EXPECT_EQ(enumerator->Next(3, values, &fetched), S_FALSE);
    ASSERT_EQ(fetched, 2u);
    for (ULONG n = 0; n < fetched; ++n) {
        EXPECT_EQ(values[n].vt, VT_DISPATCH);
        EXPECT_EQ(values[n].pdispVal, nullptr); // a stream item has no IDispatch
        VariantClear(&values[n]);
    }
    EXPECT_EQ(items->Enum(nullptr), E_POINTER);
    UINT infos = 7;
    EXPECT_EQ(items->GetTypeInfoCount(&infos), S_OK);
    EXPECT_EQ(infos, 0u); // the host's library isn't registered here
    EXPECT_TRUE(Ptr<IOpenStreamItems>(items.Get()).As<IMarshal>());
    EXPECT_FALSE(Ptr<IOpenStreamItems>(items.Get()).As<IDispatch>());
}

} // namespace
