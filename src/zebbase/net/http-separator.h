// Turns the byte stream of an HTTP connection into its messages, each with its start line, header fields, keep-alive
// decision, authentication challenge and body. The connection's receive side pushes and takes; one thread at a time.
#pragma once

#include "zebbase/net/msg-separator.h"

#include <cstdint>
#include <list>
#include <map>
#include <string>

namespace zebbase {

class HttpSeparator : public MsgSeparator {
public:
    struct HttpInfo {
        static constexpr std::uint32_t Request = 0, Response = 1, Unrecognised = 255;
        static constexpr std::uint32_t NoStatus = 65535;
        static constexpr std::uint32_t Http10 = 0, Http11 = 1, NoVersion = 255;
        static constexpr std::uint32_t NoChallenge = 0, Basic = 1, Digest = 2, OtherScheme = 255;

        std::uint32_t messageType = Unrecognised;
        std::uint32_t statusCode = NoStatus;
        std::uint32_t version = NoVersion;
        std::string path;  // of a request: the target up to '?'
        std::string query; // of a request: the target after '?'
        std::uint32_t keepAlive = 0;
        std::uint32_t authScheme = OtherScheme;
        std::string challenge; // the chosen WWW-Authenticate value after its scheme word, as received
        std::map<std::string, std::string> headers; // the names lower-cased; of repeated names the last
        std::string body;
    };

    using MsgSeparator::MsgSeparator;

    // The messages completed so far, in stream order; none are kept.
    std::list<HttpInfo> TakeMessages();

private:
    void OnMessage() override;
    void ParseHeader(const std::string& lowered, const std::string& header) override;
    void OnHeaderParsed() override { m_message.clear(); }
    bool ParseStartLine(std::string_view lowered, std::string_view header);
    void ParseFields(std::string_view lowered, std::string_view header);

    std::list<HttpInfo> m_messages;
    HttpInfo m_current;
};

} // namespace zebbase
