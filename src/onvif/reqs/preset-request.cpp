/*
 * Fetches the profile's presets, fills the map from the answer and then hands control to the
 * derived request through OnPresetsReceived. That step is reached only when the call succeeded and
 * brought a result. DoStart can run more than once in the life of a request, since a derived class
 * may call it again to get a fresh list.
 */
#include "onvif/reqs/preset-request.h"

#include "onvif/soap/device-calls.h"
#include "onvif/soap/soap-error-category.h"
#include "zebbase/log/log-statement.h"
#include "zebbase/req/error-category.h"
#include "zebbase/text/unicode.h"

namespace ONVIF {

namespace {

using GetPresetsCall = CallOfRequest<_tptz__GetPresets>;

} // namespace

PresetRequest::PresetRequest(const std::shared_ptr<TransactionManager>& tam, std::string profileToken)
    : MetaRequest(true), m_transactionManager(tam), m_profileToken(std::move(profileToken))
{}

void PresetRequest::DoStart()
{
    ZEBBASE_LOG(1, "GotoPresetRequest::sendGetPresets");
    // Without this, a second run would add the new entries beside the old ones, because a multimap
    // keeps equal numbers.
    m_presets.clear();
    const auto call = CreateSubRequest(
        [this] { return CreateRequest(m_transactionManager, _tptz__GetPresets{m_profileToken.c_str()}); });
    StartSubRequest(call, [this](const std::shared_ptr<GetPresetsCall>& finished) {
        // The cancel check comes first because it may also set this request's error.
        if (FailIfCancelled(*finished) || finished->GetStatus() != zebbase::Status::Succeeded || !finished->GetResult())
            return;
        ParsePresetsResponse(*finished->GetResult());
        OnPresetsReceived();
    });
}

void PresetRequest::ParsePresetsResponse(const _tptz__GetPresetsResponse& response)
{
    ZEBBASE_LOG(1, "SetPresetRequest::receiveGetPresets");
    for (int i = 0; response.Preset && i < response.__sizePreset; ++i) {
        const auto& preset = response.Preset[i];
        // A missing name becomes an empty one, which Parse refuses because the prefix isn't there.
        const auto name = preset.Name ? zebbase::Utf8ToWide(preset.Name) : std::wstring();
        PresetName parsed;
        if (!preset.token || !parsed.Parse(name)) {
            ZEBBASE_LOG(1, "Not storing unknown preset " << name);
            continue;
        }
        m_presets.emplace(parsed.GetIndex(), PresetEntry{parsed.GetName(), preset.token});
    }
}

bool PresetRequest::FailIfCancelled(const zebbase::IRequest& call)
{
    if (call.GetStatus() != zebbase::Status::Cancelled)
        return false;
    // While this request is itself being ended, a cancelled call sets no error; the caller still
    // gets true and stops.
    if (!IsTerminating())
        SetFailed(zebbase::MakeError(zebbase::ErrorCode::RequestFailed));
    return true;
}

const PresetEntry* PresetRequest::Find(std::uint32_t index) const
{
    const auto found = m_presets.find(index);
    return found == m_presets.end() ? nullptr : &found->second;
}

} // namespace ONVIF
