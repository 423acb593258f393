/*
 * Starts the proxy's core with a host core of its own, advises a sink on the detector and pumps
 * messages while the sink turns events into lines for out. The sink must be advised before the
 * detector starts, or early devices would be missed. The end runs in reverse: stop, drain,
 * unadvise, shut down.
 */
#include "host/host-discover.h"

#include <ocidl.h>

#include <cwctype>

#include "comkit/object.h"
#include "comkit/ptr.h"
#include "host/host-core.h"
#include "host/host-progid.h"
#include "ombvopen.h"
#include "onviftqv.h"
#include "rvk.h"

namespace host {
namespace {

constexpr DWORD kDrainMs = 100; // the events already posted hold their objects

std::wstring Text(BSTR text)
{
    return text ? std::wstring(text, SysStringLen(text)) : std::wstring();
}

// A device's name comes from the network: no control character of it reaches the terminal.
std::wstring Printable(std::wstring text)
{
    for (auto& c : text) {
        if (c < 0x20 || (c >= 0x7F && c < 0xA0))
            c = L'?';
    }
    return text;
}

// The strings passed to out go through Printable first; the address type is ignored.
class DetectSink : public comkit::Object<DetectSink, IOpenDeviceDetectEvents> {
public:
    explicit DetectSink(std::function<void(const std::wstring&)> out) : m_out(std::move(out)) {}

    HRESULT STDMETHODCALLTYPE Reserved1() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE DeviceLost(BSTR address, AddressTypeEnum) override
    {
        m_out(L"lost " + Printable(Text(address)));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE DeviceFound(IDeviceInfo* info) override
    {
        BSTR url = nullptr;
        BSTR name = nullptr;
        if (info && SUCCEEDED(info->get_URL(&url)) && SUCCEEDED(info->get_Name(&name)))
            m_out(L"found " + Printable(Text(url)) + L" " + Printable(Text(name)));
        // Freed on both paths, because get_Name can fail after get_URL has allocated;
        // SysFreeString accepts null.
        SysFreeString(url);
        SysFreeString(name);
        return S_OK;
    }

private:
    std::function<void(const std::wstring&)> m_out;
};

} // namespace

int Discover(DWORD seconds, const std::function<void(const std::wstring&)>& out, const std::function<void(DWORD)>& pump)
{
    const auto core = CreateByProgId<IOpenTQVCore>(L"RVK.ONVIF.Core");
    const auto detector = CreateByProgId<IOpenDeviceDetect>(L"RVK.ONVIF.DeviceDetector");
    const auto hostCore = comkit::Make<Core>(std::make_shared<Faults>(), Core::MadeBuffers::Forgotten);
    if (!core || !detector || FAILED(core->Startup(hostCore.Get())))
        return 1;
    comkit::Ptr<IConnectionPointContainer> container;
    comkit::Ptr<IConnectionPoint> point;
    DWORD cookie = 0;
    const auto sink = comkit::Make<DetectSink>(out);
    // Each step needs the one before it, so the chain stops at the first failure and cookie is
    // used only when Advise succeeded.
    const bool advised = SUCCEEDED(detector->QueryInterface(IID_IConnectionPointContainer, container.PutVoid())) &&
                         SUCCEEDED(container->FindConnectionPoint(IID_IOpenDeviceDetectEvents, point.Put())) &&
                         SUCCEEDED(point->Advise(sink.Get(), &cookie));
    const bool started = advised && SUCCEEDED(detector->Start());
    if (started)
        pump(seconds * 1000);
    // Reached also when advising or starting failed, so that a core which did start is still shut
    // down.
    detector->Stop();
    pump(kDrainMs);
    if (advised)
        point->Unadvise(cookie);
    core->Shutdown();
    return started ? 0 : 1;
}

} // namespace host
