/*
 * Looks the number up in the map that the base request has just filled, then sends the device one
 * GotoPreset call with the token found there.
 */
#include "onvif/reqs/goto-preset-request.h"

#include "onvif/soap/device-calls.h"
#include "onvif/soap/soap-error-category.h"
#include "zebbase/log/log-statement.h"

namespace ONVIF {

namespace {

// The code with which the request reports a preset that the device doesn't hold.
constexpr int kPresetNotFound = 43;

using GotoPresetCall = CallOfRequest<_tptz__GotoPreset>;

} // namespace

GotoPresetRequest::GotoPresetRequest(const std::shared_ptr<TransactionManager>& tam, std::string profileToken,
                                     PresetName preset)
    : PresetRequest(tam, std::move(profileToken)), m_preset(std::move(preset))
{}

void GotoPresetRequest::OnPresetsReceived()
{
    const auto* entry = Find(m_preset.GetIndex());
    if (!entry) {
        // No call has been made at this point, so an unknown number leaves the unit where it is.
        SetFailed(MakeSoapError(kPresetNotFound));
        ZEBBASE_LOG(1, "AdvancedClient::onMessageReceivedGotoPreset "
                           << " The requested preset index is not found in the preset map for GotoPresetRequest");
        return;
    }
    // A copy, so that neither the call nor the log line below depends on the map entry.
    const std::string token = entry->m_token;
    const auto call = CreateSubRequest([&] {
        return CreateRequest(m_transactionManager, _tptz__GotoPreset{m_profileToken.c_str(), token.c_str(), nullptr});
    });
    // The handler sets an error for a cancelled call alone; after a success or a failure it leaves
    // the outcome as it is.
    StartSubRequest(call, [this](const std::shared_ptr<GotoPresetCall>& finished) { FailIfCancelled(*finished); });
    ZEBBASE_LOG(1, " Set preset with token:" << token << " for media profile:" << m_profileToken);
}

} // namespace ONVIF
