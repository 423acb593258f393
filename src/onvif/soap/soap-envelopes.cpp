#include "onvif/soap/soap-envelopes.h"

#include <vector>

#include "onvif/binding/generated/soap-header.h"
#include "onvif/http/http-error-category.h"
#include "onvif/soap/onvif-error-category.h"
#include "onvif/soap/soap-error-category.h"
#include "onvif/soap/username-token.h"

namespace ONVIF {

namespace {

constexpr int kBadRequest = 400;
constexpr int kUnauthorized = 401;
constexpr int kServerError = 500;

// The binding's prefixes and, for a call that names a subscription, dom0 bound to the device's URI.
std::vector<Namespace> CallNamespaces(const CallAddress& address)
{
    std::vector<Namespace> table(TableBinding::NamespaceTable,
                                 TableBinding::NamespaceTable + TableBinding::kNamespaceCount);
    if (!address.subscriptionId.empty())
        table.push_back({"dom0", address.subscriptionNamespace.c_str(), nullptr, nullptr});
    table.push_back({nullptr, nullptr, nullptr, nullptr});
    return table;
}

// Whether a failed exchange still brought a body to read as a fault: 400 and 500 always, 401 only while the one thing
// known of the device is that it sends 401 without a challenge.
bool CarriesFault(const std::error_code& error, std::uint32_t optionWord)
{
    if (error.category() != zebbase::GetHttpErrorCategory())
        return false;
    if (error.value() == kBadRequest || error.value() == kServerError)
        return true;
    return error.value() == kUnauthorized && optionWord == Option::UnchallengedUnauthorized;
}

} // namespace

int WriteCallEnvelope(const CallAddress& address, std::uint32_t operation, const void* wrapper,
                      _wsse__Security* security, std::string& out)
{
    _dom0__SubscriptionId subscription{};
    _SOAP_ENV__Header header{};
    if (!address.to.empty())
        header.To_ = address.to.c_str();
    if (!address.subscriptionId.empty()) {
        subscription.__any = address.subscriptionId.c_str();
        header.SubscriptionId = &subscription;
    }
    header.Security = security;
    const auto namespaces = CallNamespaces(address);
    SoapContext context(namespaces.data());
    return context.WriteEnvelope(&header, operation, wrapper, out);
}

int BuildEnvelopes(CredentialMode mode, const std::wstring& user, const std::wstring& password,
                   const CallAddress& address, std::uint32_t operation, const void* wrapper, CallEnvelopes& out)
{
    out = {};
    if (mode != CredentialMode::WsSecurity) {
        if (const int error = WriteCallEnvelope(address, operation, wrapper, nullptr, out.plain))
            return error;
        if (user.empty() || password.empty())
            return SOAP_OK;
    }
    UsernameToken token(user, password);
    return WriteCallEnvelope(address, operation, wrapper, token.Security(), out.wsse);
}

void* ParseResponse(SoapContext& context, std::string_view body, std::uint32_t operation)
{
    if (context.BeginEnvelope(body) != SOAP_OK)
        return nullptr;
    return context.ReadResponse(operation);
}

Reply JudgeReply(SoapContext& context, std::uint32_t operation, const std::error_code& error, std::string_view body,
                 std::uint32_t optionWord, bool canSwitch)
{
    if (!error) {
        if (void* response = ParseResponse(context, body, operation))
            return {Verdict::Response, response, {}};
    } else if (!CarriesFault(error, optionWord)) {
        return {Verdict::NotMine, nullptr, error};
    }
    const std::error_code fault = MapSoapFault(context, body);
    if (fault == make_error_condition(Error::Disconnected) && canSwitch)
        return {Verdict::SwitchToWsSecurity, nullptr, fault};
    return {Verdict::Failed, nullptr, fault};
}

} // namespace ONVIF
