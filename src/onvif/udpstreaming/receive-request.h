// What an RTSP session asks of the receiver that brings its media over UDP: sockets before the SETUPs, the server's
// answer to each SETUP, a start once every SETUP is answered, the PLAY answer from which media are expected, and a
// cancel. The session calls it under its lock; the receiver hands packets on from pool threads without that lock.
#pragma once

#include "onvif/rtsp/rtsp-client-types.h"
#include "onvif/rtsp/rtsp-responses.h"
#include "onvif/rtsp/sdp-session.h"
#include "zebbase/net/ip-address.h"

#include <functional>

namespace ONVIF {

class IReceiveRequest {
public:
    // Each packet, and once a record with result ReceiverFailed when media stopped or a socket failed.
    using PacketHandler = std::function<void(const RtpPacketCbArg&)>;

    virtual ~IReceiveRequest() = default;
    // Opens the sockets whose ports go into the SETUP requests. False: the session cannot use this receiver.
    virtual bool Init(zebbase::AddressType addressType) = 0;
    // The answer to the SETUP of a section. False: what it names cannot be received.
    virtual bool OnSetupAnswer(SDPSubsession& subsession, const SetupResponse& answer) = 0;
    virtual void Start(PacketHandler handler) = 0;
    // PLAY was answered: from now on a stop of the media counts.
    virtual void MediaStarted() = 0;
    // Closes every socket. Once it returns the handler is not running and won't run again; called from inside the
    // handler, it doesn't wait for that call, and nothing is handed on after it.
    virtual void Cancel() = 0;
    // Closes every socket and hands nothing on after the call in progress, without waiting for it: for a caller that
    // holds a lock which the handler may need.
    virtual void Close() = 0;
};

} // namespace ONVIF
