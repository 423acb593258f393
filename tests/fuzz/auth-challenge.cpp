// A camera's answers with any authentication challenges, read as the SOAP side reads them (the HTTP answer reader,
// which hands Digest challenges to its authenticator, again after the retry) and as the RTSP client does (the RTSP
// separator, then Basic or Digest as the challenge names it), and the input as a bare challenge text to both
// authenticators. Whatever the challenge, the Authorization header that follows is a single line, and the Digest
// headers of one challenge all advance the nonce count by one, or all leave it.

#include "onvif/http/basic-auth.h"
#include "onvif/http/http-digest-auth.h"
#include "onvif/http/response-reader.h"
#include "onvif/rtsp/rtsp-connection.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

const std::wstring User = L"admin", Password = L"pa:ss\"word";

void CheckHeader(const std::string& header)
{
    if (!header.starts_with("Authorization: ") || header.find_first_of(std::string("\r\n\0", 3)) != header.size() - 2 ||
        !header.ends_with("\r\n"))
        std::abort();
}

void CheckDigest(ONVIF::HttpDigestAuth& auth, const std::wstring& path, const std::string& method)
{
    if (!auth.HasChallenge())
        return;
    const auto count = auth.GetNonceCount();
    CheckHeader(auth.GetAuthorization(path, method, {}));
    const auto step = auth.GetNonceCount() - count;
    CheckHeader(auth.GetAuthorization(path, method, {}));
    if (step > 1 || auth.GetNonceCount() != count + 2 * step)
        std::abort();
}

void ReadHttpAnswers(std::string_view stream)
{
    ONVIF::HttpDigestAuth auth(User, Password);
    ONVIF::ResponseReader reader;
    for (const bool retried : {false, true}) {
        reader.Restart(retried);
        reader.Push(stream, auth);
        CheckDigest(auth, L"/onvif/device_service", "POST");
    }
}

void ReadRtspAnswers(std::string_view stream)
{
    zebbase::RTSPSeparator separator(ONVIF::IRtspConnection::MaxBody, ONVIF::IRtspConnection::MaxHeader);
    separator.Push(stream);
    for (const auto& answer : separator.TakeMessages()) {
        if (answer.authScheme == 1) {
            ONVIF::BasicAuth basic(User, Password);
            basic.ParseChallenge(answer.authParams);
            CheckHeader(basic.GetAuthorization(L"rtsp://10.0.0.5/live", "DESCRIBE", {}));
        } else if (answer.authScheme == 2) {
            ONVIF::HttpDigestAuth digest(User, Password);
            digest.ParseChallenge(answer.authParams);
            CheckDigest(digest, L"rtsp://10.0.0.5/live", "DESCRIBE");
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    ReadHttpAnswers(text);
    ReadRtspAnswers(text);

    ONVIF::HttpDigestAuth digest(User, Password);
    digest.ParseChallenge(text);
    CheckDigest(digest, L"/a", "POST");
    digest.ParseChallenge(text.substr(size / 2));
    CheckDigest(digest, L"/a", "POST");
    ONVIF::BasicAuth basic(User, Password);
    basic.ParseChallenge(text);
    if (basic.HasChallenge())
        CheckHeader(basic.GetAuthorization(L"/a", "GET", {}));
    return 0;
}
