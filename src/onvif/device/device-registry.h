// The one process-wide object of the device layer: it keeps the asynchronous runtime and the SDP parser for as long as
// it exists, starts and stops the runtime with the proxy's core, and keeps a weak reference to every device made,
// which no one looks up.
//
// A singleton that the core's constructor takes the first reference on. Add runs on host threads, Startup and
// Shutdown on the host thread that starts and stops the core; the mutex guards the list.
#pragma once

#include <list>
#include <memory>
#include <optional>

#include "onvif/rtsp/sdp-parser.h"
#include "zebbase/base/singleton-traits.h"
#include "zebbase/thread/recursive-mutex.h"

namespace ONVIF {

class Device;

class DeviceRegistry : public zebbase::SingletonTraits<DeviceRegistry> {
public:
    DeviceRegistry();
    ~DeviceRegistry();
    DeviceRegistry(const DeviceRegistry&) = delete;
    DeviceRegistry& operator=(const DeviceRegistry&) = delete;

    void Startup();
    // Drops the references of devices that are gone; live devices stay registered and connected.
    void Shutdown();
    void Add(const std::shared_ptr<Device>& device);

    std::size_t Size() const;

private:
    void DropExpired();

    std::list<std::weak_ptr<Device>> m_devices;
    mutable zebbase::RecursiveMutex m_mutex;
    std::optional<SDPParser> m_sdpParser;
};

} // namespace ONVIF
