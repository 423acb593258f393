// Reads the answer to one POST out of the connection's byte stream and judges it: still waiting, a complete answer,
// one that asks for the single retry with authentication, or a stream that can't be read. Interim 1xx answers are
// skipped; a stream that holds more than one answer at once, or that can't be separated, fails. Owned by one HTTP
// transaction and used under its lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <system_error>

#include "zebbase/net/http-separator.h"

namespace ONVIF {

class HttpDigestAuth;

class ResponseReader {
public:
    static constexpr std::uint64_t kMaxBody = 0x600000;
    static constexpr std::uint64_t kMaxHeader = 4096;

    enum class Result {
        Waiting,       // no complete answer yet
        Answer,        // Message() holds it; Error() is empty for 200, else its HTTP status
        RetryWithAuth, // a first 401
        Failed,        // Error() says why: HTTP 65535 or ONVIF TooManyMessages
    };

    ResponseReader();

    // Feeds one chunk. The first 401 asks for the retry once; every answer hands a Digest challenge to the
    // authenticator, whatever its status.
    Result Push(std::string_view chunk, HttpDigestAuth& auth);

    // After Answer or RetryWithAuth: the message.
    const zebbase::HttpSeparator::HttpInfo& Message() const { return m_message; }
    const std::error_code& Error() const { return m_error; }
    // After Failed with TooManyMessages: how many answers the chunk completed at once.
    std::size_t Surplus() const { return m_surplus; }

    // Starts on a new stream: a new connection, or the retry after 401.
    void Restart(bool authRetried);

private:
    Result Judge(HttpDigestAuth& auth);

    std::unique_ptr<zebbase::HttpSeparator> m_separator;
    zebbase::HttpSeparator::HttpInfo m_message;
    std::error_code m_error;
    std::size_t m_surplus = 0;
    bool m_authRetried = false;
};

} // namespace ONVIF
