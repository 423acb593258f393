#include "fake-socket.h"

#include "zebbase/req/char-stream-write-request.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using zebbase::Status;

namespace {

// A chunk to send that owns its piece of the stream, as the sockets' chunks do.
struct OwnedChunk : test::FakeChunk {
    explicit OwnedChunk(zebbase::NarrowStream::Chunk* chunk)
        : FakeChunk(reinterpret_cast<uint8_t*>(chunk->text), chunk->used), chunk(chunk)
    {}
    ~OwnedChunk() override { zebbase::NarrowStream::FreeChunkList(chunk); }
    zebbase::NarrowStream::Chunk* chunk;
};

// A write that the test ends by hand.
class FakeWrite : public zebbase::Request<std::shared_ptr<test::FakeChunk>, FakeWrite> {
public:
    explicit FakeWrite(std::shared_ptr<test::FakeChunk> chunk) { m_result = std::move(chunk); }

    std::string Text() const { return {reinterpret_cast<const char*>(m_result->bytes), m_result->length}; }
    void Sent(uint64_t count)
    {
        m_result->transferred = count;
        Succeed();
    }
    void Failed(int code) { Fail({code, std::system_category()}); }
    void Aborted() { FinishCancelled(); }

private:
    void DoStart() override {}
};

struct Writer {
    std::vector<std::shared_ptr<FakeWrite>> writes;
};

struct FakeDatagrams {
    using Socket = Writer;
    using Destination = int;
    using WriteRequest = zebbase::IRequestWithReturnValue<std::shared_ptr<test::FakeChunk>>;

    static std::shared_ptr<WriteRequest> WriteChunk(Socket& socket, zebbase::NarrowStream::Chunk* chunk, const int&)
    {
        socket.writes.push_back(std::make_shared<FakeWrite>(std::make_shared<OwnedChunk>(chunk)));
        return socket.writes.back();
    }
};

using StreamWrite = zebbase::CharStreamWriteRequest<FakeDatagrams>;

std::shared_ptr<StreamWrite> Write(Writer& writer, const std::string& text)
{
    zebbase::NarrowStream stream;
    stream << text;
    return std::make_shared<StreamWrite>(std::shared_ptr<Writer>(std::shared_ptr<void>(), &writer), std::move(stream),
                                         0);
}

} // namespace

TEST(CharStreamWrite, SendsEachChunkAsItsOwnWriteInOrder)
{
    std::string text;
    for (int i = 0; text.size() < 2000; ++i)
        text += std::to_string(i) + ";";
    text.resize(2000);
    Writer writer;
    auto request = Write(writer, text);
    request->Start({});
    ASSERT_EQ(writer.writes.size(), 3u);
    std::string sent;
    std::vector<size_t> sizes;
    for (const auto& write : writer.writes) {
        sent += write->Text();
        sizes.push_back(write->Text().size());
    }
    // The chunks of the same text, as the stream cut it.
    zebbase::NarrowStream same;
    same << text;
    std::vector<size_t> chunks;
    auto* chain = same.ReleaseChunks();
    for (auto* chunk = chain; chunk; chunk = chunk->next)
        chunks.push_back(chunk->used);
    zebbase::NarrowStream::FreeChunkList(chain);
    EXPECT_EQ(sizes, chunks);
    EXPECT_EQ(sent, text);
    for (const auto& write : writer.writes)
        write->Sent(write->Text().size());
    EXPECT_EQ(request->GetStatus(), Status::Succeeded);
}

TEST(CharStreamWrite, EndsWithTheFirstFailureOrACutShortWrite)
{
    const auto requestFailed = zebbase::MakeError(zebbase::ErrorCode::RequestFailed);
    const std::error_code reset{10054, std::system_category()};
    const struct {
        const char* name;
        std::function<void(StreamWrite&, std::vector<std::shared_ptr<FakeWrite>>&)> run;
        Status status;
        std::error_code error;
    } cases[] = {
        {"the first fails, the others end later",
         [](auto&, auto& w) {
             w[0]->Failed(10054);
             w[1]->Sent(735);
             w[2]->Failed(10053);
         },
         Status::Failed, reset},
        {"one sends less than its chunk",
         [](auto&, auto& w) {
             w[0]->Sent(735);
             w[1]->Sent(100);
             w[2]->Sent(530);
         },
         Status::Failed, requestFailed},
        {"a closed socket aborts the rest after one went out",
         [](auto&, auto& w) {
             w[0]->Sent(735);
             w[1]->Aborted();
             w[2]->Aborted();
         },
         Status::Failed, requestFailed},
        {"cancelled, then aborted",
         [](auto& r, auto& w) {
             w[0]->Sent(735);
             r.Cancel();
             w[1]->Aborted();
             w[2]->Aborted();
         },
         Status::Cancelled,
         {}},
    };
    for (const auto& c : cases) {
        Writer writer;
        auto request = Write(writer, std::string(2000, 'x'));
        request->Start({});
        ASSERT_EQ(writer.writes.size(), 3u);
        c.run(*request, writer.writes);
        EXPECT_EQ(request->GetStatus(), c.status) << c.name;
        if (c.status == Status::Failed) {
            EXPECT_EQ(request->GetError(), c.error) << c.name;
        }
    }
}

TEST(CharStreamWrite, AnEmptyStreamSucceedsAtOnce)
{
    Writer writer;
    auto request = Write(writer, "");
    int calls = 0;
    request->Start([&](const auto&) { ++calls; });
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(request->GetStatus(), Status::Succeeded);
    EXPECT_TRUE(writer.writes.empty());
}
