/*
 * Turns the host's pan, tilt and zoom values into ONVIF requests for one PTZ profile. A camera
 * ends a continuous move by itself after a timeout, so ContinuousMove stores the speeds and
 * registers a timer, and OnRepeat sends them again until a stop, a preset call or the destructor
 * removes it. m_mutex guards the speeds and the timer number, which belong together. Requests are
 * started without waiting for their outcome.
 */
#include "onviftqv/camera-controller.h"

#include "onvif/device/device.h"
#include "onvif/reqs/goto-preset-request.h"
#include "onvif/reqs/set-preset-request.h"
#include "onviftqv/device-proxy-internal.h"
#include "zebmm/com/com-helper-manager.h"

namespace onviftqv {
namespace {

// The limit of pan and tilt in speed mode 0; zoom has its own limit of 100.
constexpr LONG kExtent = 10000;
const zebbase::Time kDefaultTimeout = zebbase::Time::FromSeconds(60);
const zebbase::Time kShortestPeriod = zebbase::Time::FromMilliseconds(100);

// |value| <= limit, also for LONG's lowest value, which has no magnitude of its own.
bool Within(LONG value, LONG limit)
{
    return value >= -limit && value <= limit;
}

// The empty callback drops the outcome, so a caller's success doesn't tell that the camera obeyed.
template <class Request>
void StartAndForget(const std::shared_ptr<Request>& request)
{
    request->Start([](const std::shared_ptr<zebbase::IRequest>&) {});
}

} // namespace

// Without a device the object is still made, and its methods look for the device again on each
// call. Without a matching profile m_timeout keeps its initial value.
CameraController::CameraController(std::shared_ptr<DeviceProxyInternal> connection, const std::string& sourceToken)
    : m_devProxy(std::move(connection))
{
    const auto device = m_devProxy ? m_devProxy->GetDevice() : nullptr;
    if (!device)
        return;
    const auto& info = device->GetDeviceInfo();
    info.GetPtzProfileToken(sourceToken, m_ptzToken);
    ONVIF::Profile profile;
    if (info.GetProfile(m_ptzToken, profile))
        m_timeout = profile.ptzConfiguration.defaultTimeout;
}

// The timer refers to the controller only weakly, so it can still be registered at this point and
// has to be given back.
CameraController::~CameraController()
{
    const std::scoped_lock lock(m_mutex);
    StopRepeating();
}

// Half the timeout makes the next move arrive before the camera stops. 10 s gives 5 s; 0 counts as
// 60 s and gives 30 s; 150 ms would give 75 ms and is raised to 100 ms.
zebbase::Time CameraController::RepeatPeriod(zebbase::Time timeout)
{
    const auto whole = timeout.ToMilliseconds() > 0 ? timeout : kDefaultTimeout;
    const auto half = zebbase::Time::FromMilliseconds(whole.ToMilliseconds() / 2);
    return half.ToMilliseconds() < kShortestPeriod.ToMilliseconds() ? kShortestPeriod : half;
}

// The caller holds m_mutex. A timer number of -1 means that none is registered, so a second call
// does nothing.
void CameraController::StopRepeating()
{
    if (m_timer == -1)
        return;
    if (auto* manager = zebmm::com::ComHelperManager::Current())
        manager->UnregisterTimer(m_timer, m_helper.Thread());
    m_timer = -1;
}

void CameraController::SendMove(const std::shared_ptr<ONVIF::Device>& device)
{
    StartAndForget(device->ContinuousMove(m_ptzToken, m_pan, m_tilt, m_zoom));
}

HRESULT CameraController::ContinuousMove(LONG pan, LONG tilt, LONG zoom, LONG speedMode)
{
    const auto device = m_devProxy ? m_devProxy->GetDevice() : nullptr;
    if (!device)
        return E_UNEXPECTED;
    // Pan and tilt are scaled by mode, zoom is a percentage in both: pan 5000 in mode 0 and pan 50
    // in mode 1 both become 0.5, and zoom -25 becomes -0.25. The range checks keep each speed
    // within -1 to 1.
    float scale = 0;
    if (speedMode == 0) {
        if (!Within(pan, kExtent) || !Within(tilt, kExtent) || !Within(zoom, 100))
            return E_INVALIDARG;
        scale = kExtent;
    } else if (speedMode == 1) {
        if (!Within(pan, 100) || !Within(tilt, 100) || !Within(zoom, 100))
            return E_INVALIDARG;
        scale = 100;
    } else {
        return E_NOTIMPL;
    }
    return comkit::Guard([&] {
        const std::scoped_lock lock(m_mutex);
        m_pan = static_cast<float>(pan) / scale;
        m_tilt = static_cast<float>(tilt) / scale;
        m_zoom = static_cast<float>(zoom) / 100.0f;
        // The old timer goes first, so that at most one is registered.
        StopRepeating();
        auto* manager = zebmm::com::ComHelperManager::Current();
        // All zeros mean a stop: no timer is made, but the zero move below is still sent. Without
        // a manager the move is sent once and not repeated.
        if (manager && (m_pan != 0 || m_tilt != 0 || m_zoom != 0)) {
            const comkit::Weak<CameraController> weak(this);
            m_timer = manager->RegisterTimer(
                RepeatPeriod(m_timeout),
                [weak] {
                    if (const auto controller = weak.Lock())
                        controller->OnRepeat();
                },
                m_helper.Thread());
        }
        SendMove(device);
    });
}

// The speeds are read under the lock, so a tick that overlaps a new ContinuousMove sends either
// the old set or the new one, not a mixture.
void CameraController::OnRepeat()
{
    const auto device = m_devProxy ? m_devProxy->GetDevice() : nullptr;
    if (!device)
        return;
    try {
        const std::scoped_lock lock(m_mutex);
        // A stop or a preset that came first has given the timer back: nothing moves the camera again.
        if (m_timer == -1 || (m_pan == 0 && m_tilt == 0 && m_zoom == 0))
            return;
        SendMove(device);
    } catch (...) {
        // The next period tries again.
    }
}

HRESULT CameraController::GotoPreset(ULONG preset)
{
    const auto device = m_devProxy ? m_devProxy->GetDevice() : nullptr;
    if (!device)
        return E_UNEXPECTED;
    return comkit::Guard([&] {
        {
            // The repeating must end before the preset is requested, or the next tick would drive
            // the camera away from it.
            const std::scoped_lock lock(m_mutex);
            StopRepeating();
        }
        StartAndForget(device->CreateGotoPresetRequest(m_ptzToken, ONVIF::PresetName(preset, L"")));
    });
}

HRESULT CameraController::StorePreset(ULONG preset)
{
    const auto device = m_devProxy ? m_devProxy->GetDevice() : nullptr;
    if (!device)
        return E_UNEXPECTED;
    // The token is set only in the constructor, so it is read without the lock.
    return comkit::Guard(
        [&] { StartAndForget(device->CreateSetPresetRequest(m_ptzToken, ONVIF::PresetName(preset, L""))); });
}

HRESULT CameraController::GotoHomePosition()
{
    const auto device = m_devProxy ? m_devProxy->GetDevice() : nullptr;
    if (!device)
        return E_UNEXPECTED;
    return comkit::Guard([&] { StartAndForget(device->GotoHomePosition(m_ptzToken)); });
}

HRESULT CameraController::SetHomePosition()
{
    const auto device = m_devProxy ? m_devProxy->GetDevice() : nullptr;
    if (!device)
        return E_UNEXPECTED;
    return comkit::Guard([&] { StartAndForget(device->SetHomePosition(m_ptzToken)); });
}

// A fixed answer, given also when no device is connected.
HRESULT CameraController::get_CanMove(VARIANT_BOOL* value)
{
    return comkit::Return(value, [] { return VARIANT_TRUE; });
}

// This limit and the three below describe speed mode 0 of ContinuousMove; mode 1 takes -100 to
// 100.
HRESULT CameraController::get_PanMaximum(LONG* value)
{
    return comkit::Return(value, [] { return kExtent; });
}

HRESULT CameraController::get_PanMinimum(LONG* value)
{
    return comkit::Return(value, [] { return -kExtent; });
}

HRESULT CameraController::get_TiltMaximum(LONG* value)
{
    return comkit::Return(value, [] { return kExtent; });
}

HRESULT CameraController::get_TiltMinimum(LONG* value)
{
    return comkit::Return(value, [] { return -kExtent; });
}

const comkit::DispatchTable<CameraController>& CameraController::Table(comkit::For<IHomePosition>)
{
    using D = CameraController;
    static constexpr comkit::DispatchName names[] = {{L"GotoHomePosition", 1}, {L"SetHomePosition", 2}};
    static constexpr comkit::DispatchMember<D> members[] = {comkit::Member<D, 1, &D::GotoHomePosition>(),
                                                            comkit::Member<D, 2, &D::SetHomePosition>()};
    static constexpr comkit::DispatchTable<D> table{names, members};
    return table;
}

} // namespace onviftqv
