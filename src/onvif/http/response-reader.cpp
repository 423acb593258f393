#include "onvif/http/response-reader.h"

#include "onvif/http/http-digest-auth.h"
#include "onvif/http/http-error-category.h"
#include "onvif/soap/onvif-error-category.h"

namespace ONVIF {

namespace {

using HttpInfo = zebbase::HttpSeparator::HttpInfo;

constexpr std::uint32_t kOk = 200;
constexpr std::uint32_t kUnauthorized = 401;

// RFC 7231 6.2: a 1xx answer is interim; the final one follows on the same stream.
bool IsInterim(const HttpInfo& message)
{
    return message.statusCode >= 100 && message.statusCode < 200;
}

} // namespace

ResponseReader::ResponseReader()
{
    Restart(false);
}

void ResponseReader::Restart(bool authRetried)
{
    m_separator = std::make_unique<zebbase::HttpSeparator>(kMaxBody, kMaxHeader);
    m_message = {};
    m_error = {};
    m_surplus = 0;
    m_authRetried = authRetried;
}

ResponseReader::Result ResponseReader::Push(std::string_view chunk, HttpDigestAuth& auth)
{
    if (!m_separator->Push(chunk)) {
        m_error = zebbase::MakeHttpError(zebbase::HttpErrorCategory::Unseparable);
        return Result::Failed;
    }
    auto messages = m_separator->TakeMessages();
    messages.remove_if(IsInterim);
    if (messages.empty())
        return Result::Waiting;
    if (messages.size() > 1) {
        m_surplus = messages.size();
        m_error = make_error_code(Error::TooManyMessages);
        return Result::Failed;
    }
    m_message = std::move(messages.front());
    return Judge(auth);
}

ResponseReader::Result ResponseReader::Judge(HttpDigestAuth& auth)
{
    if (m_message.authScheme == HttpInfo::Digest)
        auth.ParseChallenge(m_message.challenge);
    if (m_message.statusCode == kUnauthorized && !m_authRetried)
        return Result::RetryWithAuth;
    m_error = m_message.statusCode == kOk ? std::error_code() : zebbase::MakeHttpError(m_message.statusCode);
    return Result::Answer;
}

} // namespace ONVIF
