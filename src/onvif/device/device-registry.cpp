#include "onvif/device/device-registry.h"

#include <mutex>

#include "zebbase/req/thread-pool.h"

namespace ONVIF {

DeviceRegistry::DeviceRegistry()
{
    zebbase::AsyncRuntime::AddInstanceRef();
}

DeviceRegistry::~DeviceRegistry()
{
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
