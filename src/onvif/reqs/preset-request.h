// The common part of the preset operations: reads a profile's presets from the device and keeps those named by the
// host's numbering, first come first, before the derived request acts on them. Its calls go to the PTZ service.
//
// Started on a host thread; the handlers run on pool threads under the request's recursive mutex, which guards the
// preset map.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "onvif/reqs/preset-name.h"
#include "zebbase/req/meta-request.h"

namespace ONVIF {

class TransactionManager;
struct _tptz__GetPresetsResponse;

struct PresetEntry {
    std::wstring m_name; // the user part
    std::string m_token;
};

class PresetRequest : public zebbase::MetaRequest<zebbase::Request<void, PresetRequest>> {
public:
    PresetRequest(const std::shared_ptr<TransactionManager>& tam, std::string profileToken);

    void DoStart() override;
    // Presets without a token, and names of another form, are left out.
    void ParsePresetsResponse(const _tptz__GetPresetsResponse& response);

protected:
    virtual void OnPresetsReceived() = 0;
    // The first preset with that number, or null.
    const PresetEntry* Find(std::uint32_t index) const;
    // A call that ended cancelled while this request goes on (its connection was closed under it) fails the request,
    // which must not pass on an earlier call's success. True when the call ended so.
    bool FailIfCancelled(const zebbase::IRequest& call);

    std::multimap<std::uint32_t, PresetEntry> m_presets;
    const std::shared_ptr<TransactionManager> m_transactionManager;
    const std::string m_profileToken;
};

} // namespace ONVIF
