// Frames written into host buffers and read back, against a host that fails or shortens any one call.
#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "com-fixture.h"
#include "comkit/object.h"
#include "host/host-core.h"
#include "zebmm/com/ombv-appendable-encoded-frame.h"
#include "zebmm/com/ombv-encoded-frame-factory.h"
#include "zebmm/com/open-buffer.h"

namespace {

using comkit::Ptr;
using FrameAdapters = test::ComTest;

std::vector<BYTE> Counting(std::size_t count, BYTE first = 0)
{
    std::vector<BYTE> bytes(count);
    std::iota(bytes.begin(), bytes.end(), first);
    return bytes;
}

std::vector<BYTE> ReadAll(const zebmm::EncodedFrame& frame)
{
    auto reader = frame.data->CreateReadableStream();
    std::vector<BYTE> bytes(frame.data->GetSize());
    bytes.resize(reader->Read(bytes.data(), bytes.size()));
    return bytes;
}

TEST_F(FrameAdapters, AppendedBytesLandInTheHostBufferAndWriteAtOverwritesThem)
{
    auto core = comkit::Make<host::Core>();
    {
        zebmm::com::OMBVEncodedFrameFactory factory(core.Get());
        auto frame = factory.CreateFrame();
        ASSERT_TRUE(frame);
        EXPECT_EQ(frame->len, 0u);
        EXPECT_TRUE(frame->ts.IsUndefined());
        EXPECT_TRUE(frame->rxTime.IsUndefined());
        EXPECT_FALSE(frame->disc);
        EXPECT_EQ(frame->mst | frame->type | frame->seq | frame->prop | frame->prio, 0u);

        const auto first = Counting(10), second = Counting(20, 10);
        EXPECT_TRUE(frame->Append(first.data(), first.size()));
        EXPECT_TRUE(frame->Append(second.data(), second.size()));
        const BYTE length[] = {0, 0, 0, 26};
        EXPECT_TRUE(frame->WriteAt(0, length, 4));
        EXPECT_EQ(frame->len, 30u);

        auto expected = Counting(30);
        std::copy(std::begin(length), std::end(length), expected.begin());
        ASSERT_EQ(core->Buffers().size(), 1u);
        EXPECT_EQ(core->Buffers()[0]->Bytes(), expected);
        EXPECT_EQ(ReadAll(*frame), expected);
    }
    core.Reset();
}

TEST_F(FrameAdapters, AReaderMovesOnlyForwardAndStopsAtTheEnd)
{
    auto core = comkit::Make<host::Core>();
    {
        auto frame = zebmm::com::OMBVEncodedFrameFactory(core.Get()).CreateFrame();
        const auto bytes = Counting(100);
        ASSERT_TRUE(frame->Append(bytes.data(), bytes.size()));
        auto reader = frame->data->CreateReadableStream();
        auto* position = reader.Get<zebbase::io::IRandomAccessRawDataStream>();
        auto* status = reader.Get<zebbase::io::ISyncStreamStatus>();
        EXPECT_EQ(position->GetSize(), 100u);
        EXPECT_EQ(position->GetPosition(), 0u);

        BYTE head[40];
        EXPECT_EQ(reader->Read(head, sizeof head), 40u);
        EXPECT_EQ(position->GetPosition(), 40u);
        reader->Skip(10);
        EXPECT_EQ(position->GetPosition(), 50u);
        ASSERT_EQ(reader->GetAvailable(), 50u);
        EXPECT_EQ(reader->GetReadPointer()[0], 50);

        EXPECT_FALSE(position->Seek(0));
        EXPECT_FALSE(position->Reverse(1));
        EXPECT_FALSE(position->Forward(1));
        reader->Skip(1000);
        EXPECT_EQ(position->GetPosition(), 100u);
        EXPECT_TRUE(status->IsEof());
        EXPECT_FALSE(status->HasFailed());
        EXPECT_EQ(reader->Read(head, sizeof head), 0u);
    }
    core.Reset();
}

TEST_F(FrameAdapters, WithoutABufferOrAWriterThereIsNoFrame)
{
    auto core = comkit::Make<host::Core>();
    for (int call : {0, 1}) { // CreateBuffer, then GetWriter
        core->Plan()->Plan(core->Plan()->Calls() + call, host::Fault::Fail);
        EXPECT_FALSE(zebmm::com::OMBVEncodedFrameFactory(core.Get()).CreateFrame()) << call;
    }
    EXPECT_FALSE(zebmm::com::OMBVEncodedFrameFactory(nullptr).CreateFrame());
    core.Reset();
}

// Every call that the frame and its reader make, failed or shortened in turn: the frame never claims bytes the host
// didn't take, the reader never gives bytes it didn't get, and every host object is released.
TEST_F(FrameAdapters, AHostThatFailsOrShortensAnyCallIsSurvived)
{
    const auto bytes = Counting(64);
    const BYTE header[] = {0xAA, 0xBB, 0xCC, 0xDD};
    auto expected = bytes;
    std::copy(std::begin(header), std::end(header), expected.begin());
    for (auto fault : {host::Fault::Fail, host::Fault::Short}) {
        for (int call = 0; call < 16; ++call) {
            auto faults = std::make_shared<host::Faults>();
            faults->Plan(call, fault);
            auto core = comkit::Make<host::Core>(faults);
            {
                auto frame = zebmm::com::OMBVEncodedFrameFactory(core.Get()).CreateFrame();
                if (!frame)
                    continue;
                bool whole = frame->Append(bytes.data(), 32);
                whole = frame->Append(bytes.data() + 32, 32) && whole;
                whole = frame->WriteAt(0, header, sizeof header) && whole;
                const auto stored = core->Buffers()[0]->Bytes();
                EXPECT_EQ(frame->len, stored.size()) << call;
                EXPECT_EQ(whole, stored == expected) << call;

                auto reader = frame->data->CreateReadableStream();
                std::vector<BYTE> read;
                BYTE chunk[16];
                for (int step = 0; step < 8 && !reader.Get<zebbase::io::ISyncStreamStatus>()->HasFailed(); ++step) {
                    const auto got = reader->Read(chunk, sizeof chunk);
                    ASSERT_LE(got, sizeof chunk);
                    read.insert(read.end(), chunk, chunk + got);
                    reader->Skip(1);
                }
                EXPECT_LE(read.size(), stored.size()) << call;
            }
            core.Reset();
            EXPECT_EQ(comkit::Module::Objects(), 0) << call;
        }
    }
}

} // namespace
