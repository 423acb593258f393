/*
 * Opens an RTSP tunnel in a chain of completions, then carries requests out on one connection and
 * answers in on the other. Open connects the GET side, OnGetConnected starts the read and writes
 * the GET head, the 200 reply makes OnGetData connect the POST side, and OnPostConnected writes
 * its head. Finish reports the outcome for whichever step or timeout gets there first. After the
 * reply the same read feeds the cutter, and Deliver hands the pieces on or keeps them until
 * Receive sets a handler. The owner's handlers run with m_mutex released.
 */
#include "onvif/rtsp/rtsp-over-http-tunnel.h"

#include "zebbase/base/random-engine.h"
#include "zebbase/text/base64.h"

namespace ONVIF {
namespace {

constexpr std::string_view CookieCharacters = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

std::string Narrowed(const std::wstring& text)
{
    std::string narrow;
    for (const auto c : text)
        narrow += static_cast<char>(c);
    return narrow;
}

} // namespace

// An empty path becomes "/", since the request line needs one. Either connection may be null when
// the URL names no reachable address; Open turns that into a failed opening.
RtspOverHttpTunnel::RtspOverHttpTunnel(const zebbase::URL& url, std::string cookie)
    : m_path(Narrowed(url.GetPath().empty() ? L"/" : url.GetPath())),
      m_cookie(std::move(cookie)),
      m_get(ConnectionTo(url)),
      m_post(ConnectionTo(url))
{}

std::string RtspOverHttpTunnel::MakeCookie()
{
    std::string cookie;
    // The highest index asked for is 61, the last of the 62 characters.
    for (std::size_t i = 0; i < CookieLength; ++i)
        cookie += CookieCharacters[zebbase::SharedRandom::Uniform(0, CookieCharacters.size() - 1)];
    return cookie;
}

std::string RtspOverHttpTunnel::GetRequest() const
{
    return "GET " + m_path + " HTTP/1.0\r\nUser-Agent: Ulvex RTSP Client\r\nx-sessioncookie: " + m_cookie +
           "\r\nAccept: application/x-rtsp-tunnelled\r\nPragma: no-cache\r\nCache-Control: no-cache\r\n\r\n";
}

std::string RtspOverHttpTunnel::PostRequest() const
{
    // The blank line ends the head, and what Send writes afterwards is the body. The
    // Content-Length is fixed text; this class counts no bytes against it.
    return "POST " + m_path + " HTTP/1.0\r\nUser-Agent: Ulvex RTSP Client\r\nx-sessioncookie: " + m_cookie +
           "\r\nContent-Type: application/x-rtsp-tunnelled\r\nPragma: no-cache\r\nCache-Control: no-cache\r\n"
           "Content-Length: 32767\r\nExpires: Sun, 9 Jan 1972 00:00:00 GMT\r\n\r\n";
}

void RtspOverHttpTunnel::Open(OpenHandler handler)
{
    const std::scoped_lock lock(m_mutex);
    m_openHandler = std::move(handler);
    const std::weak_ptr<RtspOverHttpTunnel> weak = shared_from_this();
    // One delay spans the whole opening, from the GET connect to the written POST head. Finish
    // cancels it, and the status check in its handler tells a real expiry from that cancel.
    m_timeout = std::make_shared<zebbase::DelayRequest>(zebbase::Time::FromMilliseconds(OpenTimeoutMs));
    m_timeout->Start([weak](const std::shared_ptr<zebbase::IRequest>& delay) {
        const auto self = weak.lock();
        if (self && delay->GetStatus() == zebbase::Status::Succeeded)
            self->Finish(false);
    });
    if (!m_get || !m_post) {
        // Posted, because the open handler must not run inside Open, and Finish takes the mutex
        // that is held here.
        zebbase::AsyncWorkHandler::Post([self = shared_from_this()] { self->Finish(false); });
        return;
    }
    m_get->ReqConnect()->Start([weak](const std::shared_ptr<zebbase::IRequest>& request) {
        if (const auto self = weak.lock())
            self->OnGetConnected(request->GetStatus() == zebbase::Status::Succeeded);
    });
}

void RtspOverHttpTunnel::OnGetConnected(bool connected)
{
    if (!connected) {
        Finish(false);
        return;
    }
    auto read = m_get->ReqRead(ReadCount, ReadSize);
    {
        // Stored before the read starts, so that Receive can return it as the request that stands
        // for the incoming stream.
        const std::scoped_lock lock(m_mutex);
        m_read = read;
    }
    // The callback keeps the tunnel alive while the read goes on. It holds the read weakly, since
    // the read owns the callback.
    read->Start([self = shared_from_this(), weak = std::weak_ptr(read)](const std::shared_ptr<zebbase::IRequest>&) {
        if (const auto read = weak.lock())
            self->OnGetData(read);
    });
    zebbase::NarrowStream text;
    text << GetRequest();
    m_get->ReqWrite(std::move(text))->Start([weak = weak_from_this()](const std::shared_ptr<zebbase::IRequest>& write) {
        const auto self = weak.lock();
        // Only a failed write ends the opening here; after a good one the next step waits for the
        // reply in OnGetData.
        if (self && write->GetStatus() != zebbase::Status::Succeeded)
            self->Finish(false);
    });
}

// The reply to the GET, then RTSP. True while the bytes are acceptable; opened tells that the 200 reply just ended.
// The rest of the chunk that ends the reply stays with the reply's separator: the server sends nothing on its own
// before the first request arrives on the POST connection.
bool RtspOverHttpTunnel::ReadReply(std::string_view bytes, Items& items, bool& opened)
{
    if (m_replyRead)
        return m_cutter.Push(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), items);
    if (!m_reply.Push(bytes))
        return false;
    const auto replies = m_reply.TakeMessages();
    // A reply cut across chunks is normal: the first part returns true with opened still false,
    // and the chunk that completes it sets opened. That happens once, because later chunks go
    // straight to the cutter.
    if (replies.empty())
        return true;
    if (replies.front().statusCode != HttpOk)
        return false;
    m_replyRead = opened = true;
    return true;
}

void RtspOverHttpTunnel::OnGetData(const std::shared_ptr<zebbase::ITCPConnection::ReadRequest>& read)
{
    Items items;
    bool opened = false, failedNow = false, wasRead = false;
    {
        const std::scoped_lock lock(m_mutex);
        // After a failure the remaining chunks are still taken from the read, but no longer looked
        // at.
        while (read->Next()) {
            const auto& chunk = read->Get();
            if (m_failed)
                continue;
            if (!ReadReply({reinterpret_cast<const char*>(chunk->bytes), chunk->transferred}, items, opened))
                m_failed = failedNow = true;
        }
        wasRead = m_replyRead;
    }
    // From here on the mutex is free, as Finish and Deliver take it themselves.
    if (opened && !failedNow) {
        m_post->ReqConnect()->Start([weak = weak_from_this()](const std::shared_ptr<zebbase::IRequest>& request) {
            if (const auto self = weak.lock())
                self->OnPostConnected(request->GetStatus() == zebbase::Status::Succeeded);
        });
    }
    // Messages cut before the end or a failure go out first, so the owner gets them ahead of the
    // end notice.
    if (!items.empty())
        Deliver(items, false, false);
    const auto status = read->GetStatus();
    // failedNow is true only in the call that met the bad bytes, while m_failed stays set. The
    // final status that follows the Cancel below therefore brings no second end notice.
    if (failedNow || (zebbase::IsFinal(status) && !m_failed)) {
        if (failedNow)
            read->Cancel();
        // An end before the reply also fails the opening. If the opening was already reported,
        // Finish finds no handler and does nothing.
        if (!wasRead || failedNow)
            Finish(false);
        Items none;
        // Bad bytes count as a failure, not as a cancel by the owner, even though the read is
        // cancelled here.
        Deliver(none, true, !failedNow && status == zebbase::Status::Cancelled);
    }
}

void RtspOverHttpTunnel::OnPostConnected(bool connected)
{
    if (!connected) {
        Finish(false);
        return;
    }
    zebbase::NarrowStream text;
    text << PostRequest();
    m_post->ReqWrite(std::move(text))
        ->Start([weak = weak_from_this()](const std::shared_ptr<zebbase::IRequest>& write) {
            // The tunnel counts as open only when the head is written, so the first request can't
            // get ahead of it.
            if (const auto self = weak.lock())
                self->Finish(write->GetStatus() == zebbase::Status::Succeeded);
        });
}

void RtspOverHttpTunnel::Finish(bool opened)
{
    OpenHandler handler;
    {
        const std::scoped_lock lock(m_mutex);
        // Taking the handler out under the lock makes the first caller the only one to report.
        handler = std::exchange(m_openHandler, nullptr);
        if (m_timeout)
            std::exchange(m_timeout, nullptr)->Cancel();
    }
    // Called unlocked: the session's handler takes the session lock and then calls Receive, which
    // takes m_mutex. The session also calls Close with its own lock held, so holding m_mutex here
    // could deadlock.
    if (handler)
        handler(opened);
}

void RtspOverHttpTunnel::Deliver(Items& items, bool ended, bool cancelled)
{
    ReceiveHandler handler;
    {
        const std::scoped_lock lock(m_mutex);
        // Data can arrive before the owner has called Receive; it waits here in arrival order,
        // together with the end and its kind.
        if (!m_handler) {
            for (auto& item : items)
                m_waiting.push_back(std::move(item));
            m_ended = m_ended || ended;
            m_endCancelled = cancelled;
            return;
        }
        handler = m_handler;
    }
    if (!items.empty())
        handler(items, false, false);
    if (ended)
        handler(items, true, cancelled);
}

std::shared_ptr<zebbase::IRequestWithReturnValue<void>> RtspOverHttpTunnel::Send(zebbase::NarrowStream&& text)
{
    zebbase::NarrowStream encoded;
    encoded << Base64Encode(text.str());
    // Each request is encoded as a unit of its own. The POST connection must exist, which a
    // successful Open ensures.
    return m_post->ReqWrite(std::move(encoded));
}

std::shared_ptr<zebbase::IRequest> RtspOverHttpTunnel::Receive(ReceiveHandler handler)
{
    Items waiting;
    bool ended = false, cancelled = false;
    std::shared_ptr<zebbase::IRequest> read;
    {
        const std::scoped_lock lock(m_mutex);
        // The handler is set and the waiting items are taken under one lock, so a piece is either
        // in this batch or goes to the handler through Deliver, not both.
        m_handler = handler;
        waiting = std::move(m_waiting);
        ended = m_ended;
        cancelled = m_endCancelled;
        read = m_read;
    }
    if (!waiting.empty())
        handler(waiting, false, false);
    if (ended)
        handler(waiting, true, cancelled);
    // This read has been running since the GET side connected; the caller gets it to be able to
    // cancel it.
    return read;
}

std::shared_ptr<zebbase::ITCPConnection::ConnectRequest> RtspOverHttpTunnel::Disconnect()
{
    // The POST side only carries requests out and is closed at once; the orderly disconnect is
    // left to the GET side.
    if (m_post)
        m_post->Close();
    return m_get ? m_get->ReqDisconnect() : nullptr;
}

void RtspOverHttpTunnel::Close()
{
    {
        const std::scoped_lock lock(m_mutex);
        if (m_timeout)
            std::exchange(m_timeout, nullptr)->Cancel();
    }
    // Closed outside the lock, so that completions set off by the closing can take it.
    if (m_get)
        m_get->Close();
    if (m_post)
        m_post->Close();
}

} // namespace ONVIF
