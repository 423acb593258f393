// The stand-in host of the receive benchmark: starts the registered DLL's core, connects a device proxy to the camera
// once for each stream, starts the live stream of the camera's profile "main" on each over UDP unicast, and counts the
// frames that reach it, from the proxy's threads, in the multithreaded apartment. Its core hands out the host
// library's buffers but keeps none, so that what the process holds is what the proxy holds.
//
//     receive-host URL STREAMS
//
// It prints "baseline" once the core runs and before the first connection, "streaming" once every stream has had a
// frame, and after a line on standard input stops the streams and prints "stream N frames F after-loss L" for each.

#include <windows.h>

#include <ocidl.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "comkit/object.h"
#include "comkit/ptr.h"
#include "comkit/variant.h"
#include "host/host-buffer.h"
#include "host/host-core.h"
#include "host/host-progid.h"
#include "ombvopen.h"
#include "onvif.h"
#include "rvk.h"
#include "stream-items.h"

namespace {

using comkit::Ptr;

// Tested with a bitwise and, so the other bits of a frame's kind don't matter.
constexpr ULONG kAfterLoss = 0x10000;
// One deadline for all streams together, counted from the end of the last Open, not a limit for
// each stream.
constexpr ULONGLONG kFirstFramesMs = 20000;
constexpr int kMaxStreams = 64;

// The host's core, with the stand-in host's clock and buffers.
class Core : public comkit::FreeThreadedObject<Core, IOpenCore> {
public:
    HRESULT STDMETHODCALLTYPE GetClock(LONGLONG* count, ULONG* countsPerMs, LONGLONG* unused) override
    {
        return m_clock->GetClock(count, countsPerMs, unused);
    }
    HRESULT STDMETHODCALLTYPE Reserved1() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE AddDataStream(IUnknown* stream, IUnknown** hostObject) override
    {
        return m_clock->AddDataStream(stream, hostObject);
    }
    // The out pointer is cleared before the buffer is made, so a failure leaves null there. Detach
    // hands the only reference to the caller, and nothing here remembers the buffer.
    HRESULT STDMETHODCALLTYPE CreateBuffer(IUnknown** buffer) override
    {
        if (!buffer)
            return E_POINTER;
        *buffer = nullptr;
        // The cast matters: the proxy takes the returned IUnknown as an IOpenBuffer without a
        // query, so the pointer has to be that of the IOpenBuffer base.
        return comkit::Guard(
            [&] { *buffer = static_cast<IOpenBuffer*>(comkit::Make<host::Buffer>(m_faults).Detach()); });
    }

private:
    // Must stay declared before m_clock, whose initializer uses it; members are initialized in
    // order of declaration. The clock's core and every buffer share this one object.
    host::FaultsPtr m_faults = std::make_shared<host::Faults>();
    Ptr<host::Core> m_clock = comkit::Make<host::Core>(m_faults);
};

// The proxy's threads call OnItems while Run polls the counts from the main thread, hence the
// atomics.
class FrameCounter : public comkit::FreeThreadedObject<FrameCounter, IOpenLiveStreamEvents2> {
public:
    // Looks at the first item only and counts one frame a call, however many items come. A call
    // whose item or kind can't be read is not counted, yet still answers S_OK.
    HRESULT STDMETHODCALLTYPE OnItems(IUnknown*, IOpenStreamItems* items) override
    {
        Ptr<IStreamItem> item;
        ULONG kind = 0;
        if (!items || FAILED(items->Item(1, item.Put())) || !item || FAILED(item->GetFrameKind(&kind)))
            return S_OK;
        m_frames.fetch_add(1);
        if (kind & kAfterLoss)
            m_afterLoss.fetch_add(1);
        return S_OK;
    }
    std::uint64_t Frames() const { return m_frames.load(); }
    std::uint64_t AfterLoss() const { return m_afterLoss.load(); }

private:
    std::atomic<std::uint64_t> m_frames{0};
    std::atomic<std::uint64_t> m_afterLoss{0};
};

// Open fills the members from the top down and may stop at any step, so the pointers after that
// step stay null and Close has to test them. The counter exists from the start, which lets Run
// read it even for a stream that was never opened.
struct Stream {
    Ptr<IOpenDeviceConnect> connect;
    Ptr<IDeviceProxy> device;
    Ptr<IOpenLiveStream2> live;
    Ptr<IConnectionPoint> point;
    DWORD cookie = 0;
    Ptr<FrameCounter> counter = comkit::Make<FrameCounter>();
};

Ptr<IVideoProfile> MainProfile(IVideoInput3* input)
{
    Ptr<IVideoInputWithProfiles> withProfiles;
    Ptr<IVideoProfiles> profiles;
    LONG count = 0;
    if (FAILED(input->QueryInterface(__uuidof(IVideoInputWithProfiles), withProfiles.PutVoid())) ||
        FAILED(withProfiles->get_VideoProfiles(profiles.Put())) || FAILED(profiles->get_Count(&count)))
        return {};
    // The collection counts from 1, so the last index is count itself. A profile that can't be
    // read is skipped and the search goes on.
    for (LONG index = 1; index <= count; ++index) {
        Ptr<IVideoProfile> profile;
        BSTR token = nullptr;
        if (FAILED(profiles->get_Item(index, profile.Put())) || FAILED(profile->get_Token(&token)))
            continue;
        // The null test comes first because a null BSTR stands for an empty string and can't be
        // given to std::wstring. The comparison is exact, including case, and is finished before
        // the token is freed.
        const bool main = token && std::wstring(token) == L"main";
        SysFreeString(token);
        if (main)
            return profile;
    }
    return {};
}

// Connects and starts one stream; false with a message when a step fails.
bool Open(const std::wstring& url, Stream& stream)
{
    stream.connect = host::CreateByProgId<IOpenDeviceConnect>(L"RVK.ONVIF.DeviceProxy");
    if (!stream.connect)
        return std::fprintf(stderr, "receive-host: the DLL is not registered\n"), false;
    // The caller keeps ownership of an input string, so it is freed right after Connect, whatever
    // the outcome.
    const BSTR text = SysAllocStringLen(url.data(), static_cast<UINT>(url.size()));
    ConnectResultEnum result = crNotConnected;
    const HRESULT connected = stream.connect->Connect(text, 0, &result, stream.device.Put());
    SysFreeString(text);
    // The call can succeed and still report in result that there is no connection, so the HRESULT
    // alone isn't enough.
    if (FAILED(connected) || result != crConnected || !stream.device)
        return std::fprintf(stderr, "receive-host: no connection (result %d)\n", static_cast<int>(result)), false;

    Ptr<IVideoInputs> inputs;
    Ptr<IVideoInput> first;
    comkit::Variant position = comkit::Variant::OfI4(1);
    if (FAILED(stream.device->get_VideoInputs(inputs.Put())) || FAILED(inputs->get_Item(position.Get(), first.Put())))
        return std::fprintf(stderr, "receive-host: the camera has no video input\n"), false;
    const auto input = first.As<IVideoInput3>();
    const auto profile = MainProfile(input.Get());
    const auto config = host::CreateByProgId<IVideoDataStreamConfig>(L"VideoDataStreamConfig.VideoDataStre");
    Ptr<IDataStream> data;
    Ptr<IUnknown> live;
    // The order counts: the configuration needs its transport and profile before GetStream is
    // given it. GetLiveStream must return exactly S_OK, so another success code such as S_FALSE is
    // a failure here.
    if (!profile || !config || FAILED(config->put_PreferUnicast(VARIANT_TRUE)) ||
        FAILED(config->put_Profile(profile.Get())) || FAILED(input->GetStream(config.Get(), data.Put())) ||
        data.As<IOpenDataStream3>()->GetLiveStream(0, live.Put()) != S_OK || !live)
        return std::fprintf(stderr, "receive-host: the proxy made no stream of profile main\n"), false;
    stream.live = live.As<IOpenLiveStream2>();
    Ptr<IConnectionPointContainer> container;
    // The sink is connected before Start, so that the first frames are counted too.
    if (!stream.live || FAILED(stream.live->QueryInterface(IID_IConnectionPointContainer, container.PutVoid())) ||
        FAILED(container->FindConnectionPoint(IID_IOpenLiveStreamEvents2, stream.point.Put())) ||
        FAILED(stream.point->Advise(static_cast<IOpenLiveStreamEvents2*>(stream.counter.Get()), &stream.cookie)))
        return std::fprintf(stderr, "receive-host: the live stream takes no sink\n"), false;
    return SUCCEEDED(stream.live->Start()) || (std::fprintf(stderr, "receive-host: the stream did not start\n"), false);
}

// Undoes Open from the last step back: frames stop, then the sink is released, then the device
// disconnects. It works on a stream that was opened only in part or not at all.
void Close(Stream& stream)
{
    if (stream.live)
        stream.live->Stop();
    if (stream.point)
        stream.point->Unadvise(stream.cookie);
    if (stream.device)
        stream.device->Disconnect();
}

// All COM pointers live inside this function, so they are released before main calls
// CoUninitialize.
int Run(const std::wstring& url, int count)
{
    const auto core = host::CreateByProgId<IOpenTQVCore>(L"RVK.ONVIF.Core");
    const auto hostCore = comkit::Make<Core>();
    if (!core || FAILED(core->Startup(hostCore.Get())))
        return std::fprintf(stderr, "receive-host: the core did not start\n"), 1;
    // Flushed at once because output to a pipe is buffered, and a reader waiting for this line
    // would otherwise not see it. The pause after it leaves half a second in which no connection
    // exists yet.
    std::printf("baseline\n");
    std::fflush(stdout);
    Sleep(500);

    std::vector<Stream> streams(static_cast<std::size_t>(count));
    int status = 0;
    // The first failure ends the opening. Later streams stay empty, but are still reported, with 0
    // frames, and passed to Close.
    for (auto& stream : streams) {
        if (!Open(url, stream)) {
            status = 1;
            break;
        }
    }
    const ULONGLONG end = GetTickCount64() + kFirstFramesMs;
    auto started = [&] {
        for (const auto& stream : streams) {
            if (stream.counter->Frames() == 0)
                return false;
        }
        return true;
    };
    // Frames are checked before the clock, so a stream that gets its first frame just at the
    // deadline still counts. After a failed Open the loop is skipped.
    while (status == 0 && !started()) {
        if (GetTickCount64() > end) {
            std::fprintf(stderr, "receive-host: a stream had no frame within %llu ms\n", kFirstFramesMs);
            status = 1;
        }
        Sleep(20);
    }
    if (status == 0) {
        std::printf("streaming\n");
        std::fflush(stdout);
        std::string line;
        // End of input releases the wait as well as a line does.
        std::getline(std::cin, line);
    }
    // Read while the streams still run, so frames that arrive during Close are not in the report.
    // The lines are printed after a failure too.
    for (std::size_t i = 0; i < streams.size(); ++i) {
        std::printf("stream %zu frames %llu after-loss %llu\n", i + 1,
                    static_cast<unsigned long long>(streams[i].counter->Frames()),
                    static_cast<unsigned long long>(streams[i].counter->AfterLoss()));
    }
    std::fflush(stdout);
    for (auto& stream : streams)
        Close(stream);
    // Lets go of every proxy object before the core that serves them is shut down.
    streams.clear();
    core->Shutdown();
    return status;
}

} // namespace

int main(int argc, char** argv)
{
    // A missing or non-numeric count becomes 0 and fails the range test below; passing that test
    // also proves that argv[1] exists.
    const int count = argc == 3 ? std::atoi(argv[2]) : 0;
    if (count < 1 || count > kMaxStreams) {
        std::fprintf(stderr, "usage: receive-host URL STREAMS\n");
        return 2;
    }
    const std::string narrow = argv[1];
    // Widens byte by byte, which is right for ASCII only; a URL with other characters has to be
    // percent-encoded.
    const std::wstring url(narrow.begin(), narrow.end());
    if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)))
        return 1;
    const int status = Run(url, count);
    CoUninitialize();
    return status;
}
