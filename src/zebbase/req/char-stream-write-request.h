// Sends a character stream through a socket without copying it: every chunk of the stream becomes its own write, all
// writes are issued at once, in chunk order, as sub-requests, and the request ends when the last of them has ended.
// Over TCP the chunks follow one another on the stream; over UDP each chunk is one datagram.
//
// The first failure fails the request and cancels the other writes, whose chunks are freed as they end. A write that
// sent fewer bytes than its chunk, or that was aborted while the request was not being cancelled (a closed socket),
// fails it with "zebbase" code 3. An empty stream succeeds at once. Threads and locks: those of a meta request.
//
// P describes the socket: Socket, Destination, WriteRequest (a request whose result is the sent chunk, with length
// and transferred), and WriteChunk(Socket&, NarrowStream::Chunk*, const Destination&), whose chunk owns the chunk.
#pragma once

#include "zebbase/req/error-category.h"
#include "zebbase/req/meta-request.h"
#include "zebbase/text/char-stream.h"

#include <memory>
#include <utility>

namespace zebbase {

template <class P>
class CharStreamWriteRequest : public MetaRequest<Request<void, CharStreamWriteRequest<P>>> {
    using Write = typename P::WriteRequest;

public:
    CharStreamWriteRequest(std::shared_ptr<typename P::Socket> socket, NarrowStream&& stream,
                           typename P::Destination destination)
        : MetaRequest<Request<void, CharStreamWriteRequest<P>>>(true),
          m_socket(std::move(socket)),
          m_stream(std::move(stream)),
          m_destination(std::move(destination))
    {}

private:
    void DoStart() override
    {
        bool started = false;
        for (auto* chunk = m_stream.ReleaseChunks(); chunk;) {
            auto* next = std::exchange(chunk->next, nullptr);
            if (chunk->used == 0 || this->IsTerminating()) {
                NarrowStream::FreeChunkList(chunk);
            } else {
                this->StartSubRequest(
                    this->CreateSubRequest([&] { return P::WriteChunk(*m_socket, chunk, m_destination); }),
                    &CharStreamWriteRequest::OnWrite);
                started = true;
            }
            chunk = next;
        }
        if (!started)
            this->SetSucceeded();
    }

    void OnWrite(const std::shared_ptr<Write>& write)
    {
        if (this->IsTerminating())
            return;
        const auto status = write->GetStatus();
        const auto& chunk = write->GetResult();
        const bool shortWrite = status == Status::Succeeded && (!chunk || chunk->transferred < chunk->length);
        const bool aborted = status == Status::Cancelled && this->GetStatus() != Status::Cancelling;
        if (shortWrite || aborted)
            this->SetFailed(MakeError(ErrorCode::RequestFailed));
    }

    std::shared_ptr<typename P::Socket> m_socket;
    NarrowStream m_stream;
    typename P::Destination m_destination;
};

} // namespace zebbase
