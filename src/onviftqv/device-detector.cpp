#include "onviftqv/device-detector.h"

#include <cstring>
#include <new>
#include <utility>

#include "comkit/bstr.h"
#include "onvif/discovery/device-discovery-request.h"
#include "onviftqv.h"
#include "onviftqv/core.h"
#include "zebmm/com/com-helper-manager.h"
#include "zebmm/com/device-info.h"

namespace onviftqv {

namespace {

constexpr LONG kWideScope = 1;
constexpr LONG kLinkScope = 2;
constexpr std::uint8_t kWideHops = 32;
constexpr std::uint8_t kLinkHops = 1;
// The host's address type of a lost device's URL.
constexpr auto kLostAddressType = static_cast<AddressTypeEnum>(2);

} // namespace

// One started discovery. The core stops it at shut-down, before the pool goes; a later Stop then finds it ended.
struct DeviceDetector::Run final : Stoppable {
    explicit Run(std::shared_ptr<ONVIF::DeviceDiscoveryRequestImpl> discovery) : request(std::move(discovery)) {}
    void StopForShutdown() override { request->Cancel(); }
    bool HasEnded() const override
    {
        const auto status = request->GetStatus();
        return zebbase::IsFinal(status) || zebbase::IsInitialized(status);
    }
    void End()
    {
        request->Cancel();
        request->Wait();
    }

    const std::shared_ptr<ONVIF::DeviceDiscoveryRequestImpl> request;
};

DeviceDetector::~DeviceDetector()
{
    m_events.Clear();
}

std::shared_ptr<DeviceDetector::Run> DeviceDetector::TakeRun()
{
    const std::scoped_lock lock(m_mutex);
    return std::move(m_run);
}

HRESULT DeviceDetector::Start()
{
    return comkit::Guard([&] {
        if (const auto running = TakeRun())
            running->End();
        std::uint8_t hops;
        {
            const std::scoped_lock lock(m_mutex);
            hops = m_hopLimit;
        }
        auto run = std::make_shared<Run>(std::make_shared<ONVIF::DeviceDiscoveryRequestImpl>(hops));
        // Until the request has started, a shut-down waits; one that has begun refuses it.
        const auto admission = TheCore().Admit(run);
        if (!admission)
            return E_UNEXPECTED;
        std::shared_ptr<Run> displaced; // a Start on another thread that came in between
        {
            const std::scoped_lock lock(m_mutex);
            m_foundByUrl.clear();
            displaced = std::exchange(m_run, run);
        }
        if (displaced)
            displaced->End();
        // The callback holds the detector, which so lives while discovery runs; the request lets go of it once it
        // has ended.
        const comkit::Ptr<DeviceDetector> self(this);
        const std::weak_ptr<ONVIF::DeviceDiscoveryRequestImpl> weak = run->request;
        run->request->Start([self, weak](const std::shared_ptr<zebbase::IRequest>&) {
            if (const auto request = weak.lock())
                self->OnDeviceUpdates(*request);
        });
        return S_OK;
    });
}

HRESULT DeviceDetector::Stop()
{
    return comkit::Guard([&] {
        if (const auto running = TakeRun())
            running->End();
        return S_OK;
    });
}

HRESULT DeviceDetector::SetSearchScope(LONG scope)
{
    const std::scoped_lock lock(m_mutex);
    if (scope == kWideScope)
        m_hopLimit = kWideHops;
    else if (scope == kLinkScope)
        m_hopLimit = kLinkHops;
    return S_OK;
}

void DeviceDetector::OnDeviceUpdates(ONVIF::DeviceDiscoveryRequestImpl& request)
{
    while (request.Next()) {
        try {
            OnItem(request.Get());
        } catch (...) {
            // An item that can't be built is dropped; the next one may pass.
        }
    }
}

// Only a device with an http address on an IPv4 host is reported, by the first such address. A URL is lost when the
// last device found at it has gone, so that a new device at a known address doesn't end the host's use of it.
void DeviceDetector::OnItem(const ONVIF::DeviceItem& item)
{
    const auto& [record, update] = item;
    const auto* chosen = record.FirstHttpIPv4();
    if (!chosen)
        return;
    const auto url = chosen->GetText();
    if (update == ONVIF::DeviceEntryUpdate::Added) {
        {
            const std::scoped_lock lock(m_mutex);
            ++m_foundByUrl[url];
        }
        PostFound(record, *chosen);
        return;
    }
    {
        const std::scoped_lock lock(m_mutex);
        const auto it = m_foundByUrl.find(url);
        if (it == m_foundByUrl.end())
            return;
        if (--it->second > 0)
            return;
        m_foundByUrl.erase(it);
    }
    PostLost(url);
}

void DeviceDetector::PostFound(const ONVIF::DeviceProperties& record, const zebbase::URL& chosen)
{
    auto* manager = zebmm::com::ComHelperManager::Current();
    if (!manager)
        return;
    const zebmm::com::ComHelperManager::EntryHeapScope scope(*manager);
    auto info = comkit::Make<zebmm::com::CDeviceInfo>();
    auto& fields = info->Edit();
    fields.name = record.name;
    fields.ipAddress = chosen.GetHost().ToString();
    fields.progId = L"RVK.ONVIF.DeviceProxy";
    fields.description = record.hardware;
    fields.type = 0;
    fields.subType = record.deviceKind == 0 ? 1 : 0;
    fields.audio = (record.typeFlags & ONVIF::DeviceType::Audio) != 0;
    if (!record.uuid.IsNil()) {
        GUID id;
        std::memcpy(&id, record.uuid.Bytes().data(), sizeof id);
        fields.deviceId = id;
    }
    fields.urls.push_back(chosen.GetText());
    for (const auto& url : record.xaddrs) {
        if (url.GetText() != chosen.GetText())
            fields.urls.push_back(url.GetText());
    }
    manager->Post(zebmm::com::MakeEvent(this,
                                        [info](DeviceDetector& self) {
                                            self.m_events.Fire([&](IOpenDeviceDetectEvents* sink) {
                                                return sink->DeviceFound(info.Get());
                                            });
                                        }),
                  m_helper.Thread());
}

void DeviceDetector::PostLost(const std::wstring& url)
{
    auto* manager = zebmm::com::ComHelperManager::Current();
    if (!manager)
        return;
    auto text = comkit::Bstr::Adopt(SysAllocStringLen(url.data(), static_cast<UINT>(url.size())));
    if (!text.Get())
        throw std::bad_alloc();
    const zebmm::com::ComHelperManager::EntryHeapScope scope(*manager);
    manager->Post(zebmm::com::MakeEvent(this,
                                        [text = std::move(text)](DeviceDetector& self) {
                                            self.m_events.Fire([&](IOpenDeviceDetectEvents* sink) {
                                                return sink->DeviceLost(text.Get(), kLostAddressType);
                                            });
                                        }),
                  m_helper.Thread());
}

} // namespace onviftqv
