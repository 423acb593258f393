// Stores the PTZ unit's current position as the preset with the host's number: over the preset of that number when
// the device holds one, else as a new preset, named by the host's numbering. A device that says the name is taken
// has the list read again, up to three failed stores in all.
//
// Threads and lock as for every preset request.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "onvif/reqs/preset-request.h"

namespace ONVIF {

class SetPresetRequest : public PresetRequest {
public:
    static constexpr std::uint64_t kAttemptLimit = 3;

    SetPresetRequest(const std::shared_ptr<TransactionManager>& tam, std::string profileToken, PresetName preset);

private:
    void OnPresetsReceived() override;
    void SendSetPreset(const std::string& profileToken, const std::string& presetToken, const std::wstring& presetName);
    void OnSetPresetFailed(const std::error_code& error);

    std::uint64_t m_attempts = 0;
    const PresetName m_preset;
};

} // namespace ONVIF
