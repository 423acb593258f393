// Moves the PTZ unit to the preset with the host's number, which the preset map gives its token; a number that the
// device doesn't hold fails the request with the SOAP error of a preset not found.
//
// Threads and lock as for every preset request.
#pragma once

#include <memory>
#include <string>

#include "onvif/reqs/preset-request.h"

namespace ONVIF {

class GotoPresetRequest : public PresetRequest {
public:
    GotoPresetRequest(const std::shared_ptr<TransactionManager>& tam, std::string profileToken, PresetName preset);

private:
    void OnPresetsReceived() override;

    const PresetName m_preset;
};

} // namespace ONVIF
