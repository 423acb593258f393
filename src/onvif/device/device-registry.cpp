#include "onvif/device/device-registry.h"

#include <mutex>

#include "zebbase/net/local-addresses.h"
#include "zebbase/req/thread-pool.h"

namespace ONVIF {

DeviceRegistry::DeviceRegistry()
{
    zebbase::AsyncRuntime::AddInstanceRef();
    // An origin is local when it is one of this machine's IPv4 adapter addresses, loopback left out.
    m_sdpParser.emplace([] { return zebbase::GetLocalAddresses(zebbase::AddressType::IPv4, false); });
    SDPParser::SetInstance(&*m_sdpParser);
}

DeviceRegistry::~DeviceRegistry()
{
    SDPParser::SetInstance(nullptr);
    m_sdpParser.reset();
    zebbase::AsyncRuntime::ReleaseInstanceRef();
}

void DeviceRegistry::Startup()
{
    zebbase::AsyncRuntime::Startup();
}

void DeviceRegistry::Shutdown()
{
    {
        const std::scoped_lock lock(m_mutex);
        DropExpired();
    }
    zebbase::AsyncRuntime::Shutdown();
}

void DeviceRegistry::Add(const std::shared_ptr<Device>& device)
{
    const std::scoped_lock lock(m_mutex);
    DropExpired();
    m_devices.push_back(device);
}

std::size_t DeviceRegistry::Size() const
{
    const std::scoped_lock lock(m_mutex);
    return m_devices.size();
}

void DeviceRegistry::DropExpired()
{
    m_devices.remove_if([](const std::weak_ptr<Device>& device) { return device.expired(); });
}

} // namespace ONVIF
