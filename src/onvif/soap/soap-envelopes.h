// The SOAP 1.2 envelopes of one device call, written once before the call is sent: the plain one and, where the
// device has asked for it or credentials allow it, one whose header carries a WS-Security UsernameToken. And the
// judgement of what came back: the operation's response, a fault to report, or a fault that asks for the token.
// Built on the caller's thread; the judgement runs on the thread that completes the exchange. No state is shared.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>

#include "onvif/binding/soap-context.h"
#include "onvif/soap/credential-mode.h"

namespace ONVIF {

struct _wsse__Security;

struct CallAddress {
    std::string to;                    // wsa5:To, UTF-8; empty leaves it out
    std::string subscriptionId;        // dom0:SubscriptionId; empty leaves it out
    std::string subscriptionNamespace; // the URI in which the device returned the id
};

struct CallEnvelopes {
    std::string plain; // empty when the call holds only the WS-Security envelope
    std::string wsse;  // empty when the call has no WS-Security envelope
};

// Writes one envelope; security is null for the plain one. Returns 0 or the runtime's error.
int WriteCallEnvelope(const CallAddress& address, std::uint32_t operation, const void* wrapper,
                      _wsse__Security* security, std::string& out);

// In WsSecurity mode only the token's envelope, built whatever the credentials are. Otherwise the plain one, and the
// token's when user name and password are both set. Returns 0 or the runtime's error.
int BuildEnvelopes(CredentialMode mode, const std::wstring& user, const std::wstring& password,
                   const CallAddress& address, std::uint32_t operation, const void* wrapper, CallEnvelopes& out);

// The operation's response record read from the body into the context, or null.
void* ParseResponse(SoapContext& context, std::string_view body, std::uint32_t operation);

enum class Verdict {
    Response,           // the response record is ready
    SwitchToWsSecurity, // an authentication fault, and the call holds a token it has not sent yet
    Failed,             // the error says why
    NotMine,            // the exchange's own error stands unchanged
};

struct Reply {
    Verdict verdict;
    void* response = nullptr;
    std::error_code error;
};

// Judges what the exchange of one envelope gave: succeeded with the body, or failed with the error and, for a
// complete HTTP answer, its body. canSwitch says the call holds a token envelope that it has not sent.
Reply JudgeReply(SoapContext& context, std::uint32_t operation, const std::error_code& error, std::string_view body,
                 std::uint32_t optionWord, bool canSwitch);

} // namespace ONVIF
