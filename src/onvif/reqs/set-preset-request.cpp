/*
 * Stores the position in rounds, each made of a fresh preset list, a lookup and one SetPreset
 * call. OnPresetsReceived picks the token and the name, SendSetPreset sends them, and
 * OnSetPresetFailed may call the base's DoStart, which leads back to OnPresetsReceived. m_attempts
 * is kept from round to round and bounds the loop.
 */
#include "onvif/reqs/set-preset-request.h"

#include "onvif/soap/device-calls.h"
#include "onvif/soap/soap-error-category.h"
#include "zebbase/log/log-statement.h"
#include "zebbase/text/unicode.h"

namespace ONVIF {

namespace {

// The code with which the request reports that storing gave up.
constexpr int kSetPresetGivenUp = 30;

using SetPresetCall = CallOfRequest<_tptz__SetPreset>;

} // namespace

SetPresetRequest::SetPresetRequest(const std::shared_ptr<TransactionManager>& tam, std::string profileToken,
                                   PresetName preset)
    : PresetRequest(tam, std::move(profileToken)), m_preset(std::move(preset))
{}

void SetPresetRequest::OnPresetsReceived()
{
    const auto* entry = Find(m_preset.GetIndex());
    // Stays empty when the device has no preset of that number; SendSetPreset then passes a null
    // token, which asks for a new preset.
    const std::string token = entry ? entry->m_token : std::string();
    std::wstring name;
    m_preset.ToString(name);
    SendSetPreset(m_profileToken, token, name);
    ZEBBASE_LOG(1, " Set preset with token:" << token << ", idx " << m_preset.GetIndex() << " and name:" << name
                                             << " for media profile:" << m_profileToken);
}

void SetPresetRequest::SendSetPreset(const std::string& profileToken, const std::string& presetToken,
                                     const std::wstring& presetName)
{
    ZEBBASE_LOG(1, "SetPresetRequest::sendSetPreset");
    const std::string name = presetName.empty() ? std::string() : zebbase::WideToUtf8(presetName);
    const auto call = CreateSubRequest([&] {
        return CreateRequest(m_transactionManager,
                             _tptz__SetPreset{profileToken.c_str(), name.empty() ? nullptr : name.c_str(),
                                              presetToken.empty() ? nullptr : presetToken.c_str()});
    });
    StartSubRequest(call, [this](const std::shared_ptr<SetPresetCall>& finished) {
        // A cancelled call is dealt with by the base and doesn't count as an attempt; only a
        // failed one goes on to the retry logic.
        if (!FailIfCancelled(*finished) && finished->GetStatus() == zebbase::Status::Failed)
            OnSetPresetFailed(finished->GetError());
    });
}

void SetPresetRequest::OnSetPresetFailed(const std::error_code& error)
{
    ++m_attempts;
    // With a limit of 3, two refusals for a taken name each start another round, and a third
    // failure, whatever its code, ends the request with kSetPresetGivenUp instead of the device's
    // own error.
    if (m_attempts >= kAttemptLimit) {
        ZEBBASE_LOG(2, "Could not set preset even though tried " << m_attempts << " times, last error " << error.value()
                                                                 << "(" << error.message() << ")");
        SetFailed(MakeSoapError(kSetPresetGivenUp));
        return;
    }
    // Other errors aren't retried, and no new outcome is set for them here.
    if (error != MakeSoapError(SoapFault::PresetExist))
        return;
    ZEBBASE_LOG(1, "The requested name already exist for another preset during SetPresetRequest");
    RestoreAdoptedOutcome();
    // The new list matters: if it now holds this number, the next store carries that preset's
    // token and overwrites it.
    DoStart();
}

} // namespace ONVIF
