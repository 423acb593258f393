// The companion record of a video frame, byte for byte, and its writer's failures.
#include <gtest/gtest.h>

#include <vector>

#include "com-fixture.h"
#include "comkit/object.h"
#include "host/host-core.h"
#include "zebmm/com/open-meta-frame-encoder.h"

namespace {

using comkit::Ptr;
using MetaFrameEncoder = test::ComTest;

struct Written {
    std::vector<BYTE> bytes;
    HRESULT code;
};

template <class Fill>
Written Serialize(Fill fill, int failingCall = -1)
{
    auto faults = std::make_shared<host::Faults>();
    auto core = comkit::Make<host::Core>(faults);
    Ptr<IUnknown> object;
    EXPECT_HRESULT_SUCCEEDED(core->CreateBuffer(object.Put()));
    auto* buffer = static_cast<IOpenBuffer*>(object.Get());
    Ptr<IOpenBufferWriter> writer;
    EXPECT_HRESULT_SUCCEEDED(buffer->GetWriter(writer.Put()));
    if (failingCall >= 0)
        faults->Plan(faults->Calls() + failingCall, host::Fault::Fail);
    auto encoder = comkit::Make<zebmm::com::COpenMetaFrameEncoder>();
    fill(*encoder);
    const HRESULT code = encoder->Serialize(writer.Get());
    return {core->Buffers()[0]->Bytes(), code};
}

TEST_F(MetaFrameEncoder, WritesTheRecordWithItsLengthsAndNumbers)
{
    const auto state = Serialize([](auto& e) { e.SetNumber2(2); });
    EXPECT_HRESULT_SUCCEEDED(state.code);
    std::vector<BYTE> expected(32);
    expected[16] = 2;
    EXPECT_EQ(state.bytes, expected);

    const auto texts = Serialize([](auto& e) {
        e.SetText1(L"ab");
        e.SetNumber3(1.5f);
        e.SetText4(L"z");
        e.SetText2(nullptr);
    });
    const std::vector<BYTE> head = {4, 0, 0, 0, 'a', 0, 'b', 0};
    ASSERT_EQ(texts.bytes.size(), 32u + 4 + 2);
    EXPECT_TRUE(std::equal(head.begin(), head.end(), texts.bytes.begin()));
    const std::vector<BYTE> half = {0x00, 0x00, 0xC0, 0x3F};
    EXPECT_TRUE(std::equal(half.begin(), half.end(), texts.bytes.begin() + 8 + 16));
    const std::vector<BYTE> tail = {2, 0, 0, 0, 'z', 0};
    EXPECT_TRUE(std::equal(tail.begin(), tail.end(), texts.bytes.end() - 6));
}

TEST_F(MetaFrameEncoder, StopsAtTheFirstAppendThatFailsAndRefusesNoWriter)
{
    const auto failed = Serialize([](auto&) {}, 2); // the second text's length
    EXPECT_EQ(failed.code, E_FAIL);
    EXPECT_EQ(failed.bytes.size(), 4u); // the first length, and the empty first text
    auto encoder = comkit::Make<zebmm::com::COpenMetaFrameEncoder>();
    EXPECT_EQ(encoder->Serialize(nullptr), E_INVALIDARG);
}

TEST_F(MetaFrameEncoder, AShortAppendIsAFailure)
{
    auto faults = std::make_shared<host::Faults>();
    auto core = comkit::Make<host::Core>(faults);
    Ptr<IUnknown> object;
    ASSERT_HRESULT_SUCCEEDED(core->CreateBuffer(object.Put()));
    Ptr<IOpenBufferWriter> writer;
    ASSERT_HRESULT_SUCCEEDED(static_cast<IOpenBuffer*>(object.Get())->GetWriter(writer.Put()));
    faults->Plan(faults->Calls(), host::Fault::Short);
    auto encoder = comkit::Make<zebmm::com::COpenMetaFrameEncoder>();
    EXPECT_EQ(encoder->Serialize(writer.Get()), E_FAIL);
    EXPECT_EQ(core->Buffers()[0]->Bytes().size(), 2u);
}

TEST_F(MetaFrameEncoder, AnswersItsInterfaceAndErrorInfoButNoMarshaler)
{
    auto encoder = comkit::Make<zebmm::com::COpenMetaFrameEncoder>();
    Ptr<IOpenMetaFrameEncoder> self(encoder.Get());
    EXPECT_TRUE(self.As<IUnknown>());
    EXPECT_FALSE(self.As<IMarshal>());
    auto errors = self.As<ISupportErrorInfo>();
    ASSERT_TRUE(errors);
    EXPECT_EQ(errors->InterfaceSupportsErrorInfo(__uuidof(IOpenMetaFrameEncoder)), S_OK);
    EXPECT_EQ(errors->InterfaceSupportsErrorInfo(IID_IDispatch), S_FALSE);
}

} // namespace
