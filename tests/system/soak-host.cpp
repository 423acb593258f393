// The host of the soak: everything a busy host does with the registered DLL, at once and for a long time. One proxy
// streams H.264, H.265 and JPEG video and AAC and G.711 audio from one camera; a second forwards the raw events of
// another camera; a third connects, streams, stops and disconnects in rounds on a thread of its own; a detector
// finds the cameras that announce themselves. Each minute it prints what the DLL's heaps hold, the process's private
// bytes, what the process heap and the C runtime's hold, handles and threads, the frames of each stream and the events
// of that minute, and what it leaves out of those figures: the arrays that Wine's thread pool never frees.
//
//     soak-host MINUTES STREAM_URL EVENT_URL ROUND_URL
//
// It fails when a stream has a minute without frames, or when a figure grows between the end of the second minute
// and the end by more than the bound that it prints first. The main thread is a single-threaded apartment that pumps
// messages whenever it waits; the rounds' thread is in the multithreaded apartment.
#include <windows.h>

#include <malloc.h>
#include <ocidl.h>
#include <shellapi.h>
#include <winternl.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "comkit/object.h"
#include "comkit/ptr.h"
#include "comkit/variant.h"
#include "host/host-advice.h"
#include "host/host-core.h"
#include "host/host-progid.h"
#include "host/host-pump.h"
#include "ombvopen.h"
#include "onvif.h"
#include "onviftqv.h"
#include "rvk.h"
#include "stream-items.h"
#include "support/own-process.h"

namespace {

using comkit::Ptr;

// The bounds on the figures' growth after the second minute: a count may grow by 5%; bytes by so many a minute. The
// rounds run about 43 times a minute, so 100 bytes lost in each exceed the heaps' bounds at least twice over, and a
// page lost in each the private bytes' bound.
constexpr int kGrowthPercent = 5;
constexpr long long kHeapBytesAMinute = 1024;     // the DLL's heaps
constexpr long long kOtherBytesAMinute = 2048;    // the process heap and the C runtime's
constexpr long long kPrivateBytesAMinute = 65536; // every private page, the heaps' included
constexpr int kSettledMinute = 2;                 // the first of the minutes that the end is held against
// A figure's level over some minutes is its lowest value in them: one minute's figures may catch frames in flight, or
// a segment of the DLL's segment heap (8 MiB and a little more), which it takes when its other segments have no room
// and gives back only once the segment is empty, and which has stayed for six minutes in a row. A level spans ten
// minutes, or half of the minutes from the second on in a shorter soak.
constexpr std::size_t kLevelMinutes = 10;
constexpr DWORD kMinuteMs = 60'000;
constexpr DWORD kFirstFramesMs = 20'000;
constexpr DWORD kRoundFramesMs = 20'000;
constexpr std::uint64_t kRoundFrames = 25; // a second of video each round
constexpr DWORD kSettleMs = 3000;          // a disconnected proxy's session ends on the pool, after Disconnect

class FrameCounter : public comkit::FreeThreadedObject<FrameCounter, IOpenLiveStreamEvents2> {
public:
    HRESULT STDMETHODCALLTYPE OnItems(IUnknown*, IOpenStreamItems* items) override
    {
        LONG count = 0;
        if (items && SUCCEEDED(items->Count(&count)) && count > 0)
            m_frames.fetch_add(1);
        return S_OK;
    }
    std::uint64_t Frames() const { return m_frames.load(); }

private:
    std::atomic<std::uint64_t> m_frames{0};
};

// A dispatch sink of the proxy's raw events, called by number only.
class RawEventCounter : public comkit::Object<RawEventCounter, IDispatch> {
public:
    HRESULT QueryOther(REFIID iid, void** out) noexcept
    {
        if (!IsEqualIID(iid, DIID_IRawEvents))
            return E_NOINTERFACE;
        *out = static_cast<IDispatch*>(this);
        AddRef();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override
    {
        if (count)
            *count = 0;
        return count ? S_OK : E_POINTER;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*,
                                     UINT*) override
    {
        if (id != 1 || !params || params->cArgs != 2 || params->rgvarg[0].vt != VT_BSTR)
            return DISP_E_MEMBERNOTFOUND;
        m_events.fetch_add(1);
        return S_OK;
    }
    std::uint64_t Events() const { return m_events.load(); }

private:
    std::atomic<std::uint64_t> m_events{0};
};

class DeviceCounter : public comkit::Object<DeviceCounter, IOpenDeviceDetectEvents> {
public:
    HRESULT STDMETHODCALLTYPE Reserved1() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE DeviceLost(BSTR, AddressTypeEnum) override
    {
        m_lost.fetch_add(1);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE DeviceFound(IDeviceInfo*) override
    {
        m_found.fetch_add(1);
        return S_OK;
    }
    std::uint64_t Found() const { return m_found.load(); }
    std::uint64_t Lost() const { return m_lost.load(); }

private:
    std::atomic<std::uint64_t> m_found{0};
    std::atomic<std::uint64_t> m_lost{0};
};

Ptr<IDeviceProxy> Connect(IOpenDeviceConnect* connect, const std::wstring& url)
{
    const BSTR text = SysAllocStringLen(url.data(), static_cast<UINT>(url.size()));
    ConnectResultEnum result = crNotConnected;
    Ptr<IDeviceProxy> device;
    const HRESULT code = connect->Connect(text, 0, &result, device.Put());
    SysFreeString(text);
    if (FAILED(code) || result != crConnected)
        return {};
    return device;
}

template <class Collection, class Item>
Ptr<Item> ItemAt(Collection* collection, LONG position)
{
    comkit::Variant index = comkit::Variant::OfI4(position);
    Ptr<Item> item;
    if (collection)
        collection->get_Item(index.Get(), item.Put());
    return item;
}

std::wstring Token(IVideoProfile* profile)
{
    BSTR token = nullptr;
    if (FAILED(profile->get_Token(&token)))
        return {};
    std::wstring text(token ? token : L"", token ? SysStringLen(token) : 0);
    SysFreeString(token);
    return text;
}

// The stream of the first video input's profile with this token, over UDP unicast.
Ptr<IDataStream> VideoStream(IDeviceProxy* device, const wchar_t* token)
{
    Ptr<IVideoInputs> inputs;
    device->get_VideoInputs(inputs.Put());
    const auto input = ItemAt<IVideoInputs, IVideoInput>(inputs.Get(), 1);
    Ptr<IVideoInputWithProfiles> withProfiles;
    Ptr<IVideoProfiles> profiles;
    LONG count = 0;
    if (!input || FAILED(input->QueryInterface(__uuidof(IVideoInputWithProfiles), withProfiles.PutVoid())) ||
        FAILED(withProfiles->get_VideoProfiles(profiles.Put())) || FAILED(profiles->get_Count(&count)))
        return {};
    const auto config = host::CreateByProgId<IVideoDataStreamConfig>(L"VideoDataStreamConfig.VideoDataStre");
    if (!config)
        return {};
    for (LONG index = 1; index <= count; ++index) {
        Ptr<IVideoProfile> profile;
        if (FAILED(profiles->get_Item(index, profile.Put())) || !profile || Token(profile.Get()) != token)
            continue;
        Ptr<IVideoInput3> third;
        Ptr<IDataStream> stream;
        if (FAILED(config->put_PreferUnicast(VARIANT_TRUE)) || FAILED(config->put_Profile(profile.Get())) ||
            FAILED(input->QueryInterface(__uuidof(IVideoInput3), third.PutVoid())) ||
            FAILED(third->GetStream(config.Get(), stream.Put())))
            return {};
        return stream;
    }
    return {};
}

Ptr<IDataStream> AudioStream(IDeviceProxy* device, LONG position)
{
    Ptr<IAudioInputs> inputs;
    device->get_AudioInputs(inputs.Put());
    const auto input = ItemAt<IAudioInputs, IAudioInput>(inputs.Get(), position);
    Ptr<IDataStream> stream;
    if (input)
        input->get_Stream(stream.Put());
    return stream;
}

// One live stream with its counting sink; stopped and unadvised when it goes.
class Live {
public:
    explicit Live(IDataStream* stream)
    {
        Ptr<IOpenDataStream3> streams;
        Ptr<IUnknown> live;
        if (!stream || FAILED(stream->QueryInterface(__uuidof(IOpenDataStream3), streams.PutVoid())) ||
            streams->GetLiveStream(0, live.Put()) != S_OK || !live)
            return;
        m_live = live.As<IOpenLiveStream2>();
        if (!m_live)
            return;
        m_advice.emplace(m_live.Get(), IID_IOpenLiveStreamEvents2,
                         static_cast<IOpenLiveStreamEvents2*>(m_counter.Get()));
        m_started = *m_advice && SUCCEEDED(m_live->Start());
    }
    ~Live()
    {
        if (m_started)
            m_live->Stop();
    }
    Live(const Live&) = delete;
    Live& operator=(const Live&) = delete;

    bool Started() const { return m_started; }
    std::uint64_t Frames() const { return m_counter->Frames(); }

private:
    Ptr<IOpenLiveStream2> m_live;
    Ptr<FrameCounter> m_counter = comkit::Make<FrameCounter>();
    std::optional<host::Advice> m_advice;
    bool m_started = false;
};

// What the process uses.
struct Figures {
    long long heapBytes = 0;    // allocated in both of the DLL's heaps
    long long privateBytes = 0; // less what Wine's thread pool keeps (below)
    long long otherHeaps = 0;   // in use in the process heap and the C runtime's, less the same and the DLL's segments
    long long handles = 0;
    long long threads = 0;
    long long poolBytes = 0; // what Wine's thread pool keeps, left out of the two figures above
    long long poolBlocks = 0;
    long long poolObjects = 0;
};

// Wine's thread pool never frees a pool I/O object's array of completions: TpAllocIoCompletion allocates it on the
// process heap, the pool's I/O thread doubles it as completions queue, and releasing the object frees the object
// alone. Each socket of the DLL leaves one array behind, 192 bytes when no completion queued and up to a few
// kilobytes when many did, so the private bytes grow with the sockets that the rounds open, by more than 100 KiB a
// minute. Windows keeps no such array. The soak counts the pool I/O objects that the DLL makes, by standing in for
// CreateThreadpoolIo in its import table, and leaves out of its figures at most that many blocks of the process heap,
// the largest of those that can be such an array: 24-byte completions (an IO_STATUS_BLOCK and the completion's
// value), a power of two of them and at least four. Blocks of that size beyond the count stay in, so a block of ours
// that the process heap loses each round still shows, whatever its size, as do the blocks that BSTRs and the COM
// task allocator take from that heap.
constexpr long long kCompletionBytes = sizeof(IO_STATUS_BLOCK) + sizeof(ULONG_PTR);
constexpr long long kFewestCompletions = 4;

using CreateIo = PTP_IO(WINAPI*)(HANDLE, PTP_WIN32_IO_CALLBACK, PVOID, PTP_CALLBACK_ENVIRON);
CreateIo g_createIo = nullptr;
std::atomic<long long> g_poolObjects{0};

PTP_IO WINAPI CountedCreateIo(HANDLE file, PTP_WIN32_IO_CALLBACK callback, PVOID context, PTP_CALLBACK_ENVIRON env)
{
    const PTP_IO io = g_createIo(file, callback, context, env);
    if (io)
        g_poolObjects.fetch_add(1);
    return io;
}

// Puts CountedCreateIo in the module's import of CreateThreadpoolIo; false when the module imports no such function.
bool CountPoolObjects(const wchar_t* module)
{
    auto* const base = reinterpret_cast<unsigned char*>(GetModuleHandleW(module));
    if (!base)
        return false;
    const auto* const nt =
        reinterpret_cast<const IMAGE_NT_HEADERS*>(base + reinterpret_cast<const IMAGE_DOS_HEADER*>(base)->e_lfanew);
    const auto& imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (imports.VirtualAddress == 0)
        return false;
    for (auto* library = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
         library->Name != 0; ++library) {
        const auto* name = reinterpret_cast<const IMAGE_THUNK_DATA*>(
            base + (library->OriginalFirstThunk ? library->OriginalFirstThunk : library->FirstThunk));
        auto* slot = reinterpret_cast<IMAGE_THUNK_DATA*>(base + library->FirstThunk);
        for (; name->u1.AddressOfData != 0; ++name, ++slot) {
            if (IMAGE_SNAP_BY_ORDINAL(name->u1.Ordinal) ||
                std::strcmp(reinterpret_cast<const char*>(
                                reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + name->u1.AddressOfData)->Name),
                            "CreateThreadpoolIo") != 0)
                continue;
            DWORD protection = 0;
            if (!VirtualProtect(&slot->u1.Function, sizeof slot->u1.Function, PAGE_READWRITE, &protection))
                return false;
            g_createIo = reinterpret_cast<CreateIo>(slot->u1.Function);
            slot->u1.Function = reinterpret_cast<ULONG_PTR>(&CountedCreateIo);
            VirtualProtect(&slot->u1.Function, sizeof slot->u1.Function, protection, &protection);
            return true;
        }
    }
    return false;
}

bool CanBeCompletionArray(long long bytes)
{
    if (bytes % kCompletionBytes != 0)
        return false;
    const long long count = bytes / kCompletionBytes;
    return count >= kFewestCompletions && (count & (count - 1)) == 0;
}

// Calls block with the size of each block in use in the heap, and the bytes that it takes with the heap's own.
void WalkHeap(HANDLE heap, const std::function<void(long long bytes, long long footprint)>& block)
{
    if (!HeapLock(heap))
        return;
    PROCESS_HEAP_ENTRY entry{};
    while (HeapWalk(heap, &entry)) {
        if (entry.wFlags & PROCESS_HEAP_ENTRY_BUSY)
            block(static_cast<long long>(entry.cbData), static_cast<long long>(entry.cbData) + entry.cbOverhead);
    }
    HeapUnlock(heap);
}

// A segment of the DLL's segment heap: a little more than 8 MiB, taken with malloc. Its bytes are in heapBytes.
constexpr long long kSegmentBytes = 8 << 20;

// The bytes in use in the process heap less the pool's arrays and the DLL's segments, and the bytes that those arrays
// take with the heap's headers.
struct ProcessHeap {
    long long otherBytes = 0;
    long long poolBytes = 0;
    long long poolBlocks = 0;
};

ProcessHeap WalkProcessHeap(long long poolObjects)
{
    struct Block {
        long long bytes;
        long long footprint;
    };
    ProcessHeap heap;
    std::vector<Block> arrays;
    WalkHeap(GetProcessHeap(), [&](long long bytes, long long footprint) {
        if (CanBeCompletionArray(bytes))
            arrays.push_back({bytes, footprint});
        else if (bytes < kSegmentBytes)
            heap.otherBytes += bytes;
    });
    const auto pool = static_cast<std::ptrdiff_t>(std::min<std::size_t>(arrays.size(), poolObjects));
    std::partial_sort(arrays.begin(), arrays.begin() + pool, arrays.end(),
                      [](const Block& a, const Block& b) { return a.bytes > b.bytes; });
    for (std::ptrdiff_t at = 0; at < static_cast<std::ptrdiff_t>(arrays.size()); ++at) {
        if (at >= pool) {
            heap.otherBytes += arrays[at].bytes;
            continue;
        }
        heap.poolBytes += arrays[at].footprint;
        ++heap.poolBlocks;
    }
    return heap;
}

// The bytes in use in the C runtime's heap, where the host, and the libraries that the DLL links, allocate with
// malloc, less the DLL's segments; 0 where that heap is the process heap.
long long CrtHeapBytes()
{
    const auto heap = reinterpret_cast<HANDLE>(_get_heap_handle());
    long long total = 0;
    if (heap == GetProcessHeap())
        return total;
    WalkHeap(heap, [&](long long bytes, long long) {
        if (bytes < kSegmentBytes)
            total += bytes;
    });
    return total;
}

// Adds the bytes of a heap's line of the core's report: "NAME   N allocations, Bb allocated memory, ...".
long long HeapBytes(const std::wstring& report, const wchar_t* name)
{
    const auto at = report.find(name);
    if (at == std::wstring::npos)
        return 0;
    wchar_t* end = nullptr;
    std::wcstoll(report.c_str() + at + std::wcslen(name), &end, 10);
    if (std::wcsncmp(end, L" allocations, ", 14) != 0)
        return 0;
    return std::wcstoll(end + 14, nullptr, 10);
}

// The process's private bytes as Windows counts them: the committed memory that no other process can share. Wine's
// process counters give the resident anonymous memory of the Linux process in their place, which counts Wine's own
// Unix side and swings by several megabytes from one minute to the next as the system reclaims pages.
long long PrivateBytes()
{
    long long bytes = 0;
    MEMORY_BASIC_INFORMATION region{};
    for (auto* at = static_cast<const unsigned char*>(nullptr);
         VirtualQuery(at, &region, sizeof region) == sizeof region;
         at = static_cast<const unsigned char*>(region.BaseAddress) + region.RegionSize) {
        if (region.State == MEM_COMMIT && region.Type == MEM_PRIVATE)
            bytes += static_cast<long long>(region.RegionSize);
    }
    return bytes;
}

Figures Measure(IOpenTQVCore* core)
{
    Figures figures;
    BSTR report = nullptr;
    if (SUCCEEDED(core->GetReport(&report)) && report) {
        const std::wstring text(report, SysStringLen(report));
        figures.heapBytes = HeapBytes(text, L"m_defaultHeap:") + HeapBytes(text, L"m_segmentHeap:");
    }
    SysFreeString(report);
    figures.poolObjects = g_poolObjects.load();
    const auto processHeap = WalkProcessHeap(figures.poolObjects);
    figures.poolBytes = processHeap.poolBytes;
    figures.poolBlocks = processHeap.poolBlocks;
    figures.privateBytes = PrivateBytes() - processHeap.poolBytes;
    figures.otherHeaps = processHeap.otherBytes + CrtHeapBytes();
    figures.handles = test::OpenHandles();
    figures.threads = test::OwnThreads();
    return figures;
}

// Connect, a second of video, stop, disconnect, again and again on one proxy, until told to end. Between rounds it
// holds still while the figures are taken, so that each minute finds it at the same point of its round.
class Rounds {
public:
    explicit Rounds(std::wstring url) : m_url(std::move(url)), m_thread([this] { Run(); }) {}
    ~Rounds()
    {
        m_ending.store(true);
        SetEvent(m_resume);
        m_thread.join();
        CloseHandle(m_wanted);
        CloseHandle(m_quiet);
        CloseHandle(m_resume);
    }
    Rounds(const Rounds&) = delete;
    Rounds& operator=(const Rounds&) = delete;

    // Waits until the round under way has ended and what it closed has gone, and keeps the next one back until
    // Resume.
    void Hold()
    {
        SetEvent(m_wanted);
        while (!host::StopAsked() && WaitForSingleObject(m_quiet, 0) != WAIT_OBJECT_0)
            host::Pump(20);
        host::Pump(kSettleMs);
    }
    void Resume() { SetEvent(m_resume); }

    std::uint64_t Done() const { return m_done.load(); }
    std::uint64_t Failed() const { return m_failed.load(); }

private:
    void Run()
    {
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        {
            const auto connect = host::CreateByProgId<IOpenDeviceConnect>(L"RVK.ONVIF.DeviceProxy");
            while (connect && !m_ending.load()) {
                if (WaitForSingleObject(m_wanted, 0) == WAIT_OBJECT_0) {
                    SetEvent(m_quiet);
                    WaitForSingleObject(m_resume, INFINITE);
                    continue;
                }
                (Round(connect.Get()) ? m_done : m_failed).fetch_add(1);
            }
        }
        SetEvent(m_quiet);
        CoUninitialize();
    }

    bool Round(IOpenDeviceConnect* connect)
    {
        const auto device = Connect(connect, m_url);
        if (!device)
            return false;
        bool streamed = false;
        {
            const auto stream = VideoStream(device.Get(), L"main");
            Live live(stream.Get());
            const ULONGLONG end = GetTickCount64() + kRoundFramesMs;
            while (live.Started() && live.Frames() < kRoundFrames && GetTickCount64() < end && !m_ending.load())
                Sleep(20);
            streamed = live.Frames() >= kRoundFrames;
        }
        device->Disconnect();
        return streamed;
    }

    const std::wstring m_url;
    std::atomic<bool> m_ending{false};
    std::atomic<std::uint64_t> m_done{0};
    std::atomic<std::uint64_t> m_failed{0};
    HANDLE m_wanted = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    HANDLE m_quiet = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    HANDLE m_resume = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    std::thread m_thread; // last, so that it starts when the rest is made
};

struct NamedStream {
    const wchar_t* name;
    std::unique_ptr<Live> live;
    std::uint64_t last = 0;
};

std::size_t LevelMinutes(int minutes)
{
    return std::clamp<std::size_t>(static_cast<std::size_t>(minutes - kSettledMinute + 1) / 2, 1, kLevelMinutes);
}

Figures Level(const std::vector<Figures>& minutes, std::size_t first, std::size_t count)
{
    Figures level = minutes[first];
    for (std::size_t at = first + 1; at < first + count; ++at) {
        level.heapBytes = std::min(level.heapBytes, minutes[at].heapBytes);
        level.privateBytes = std::min(level.privateBytes, minutes[at].privateBytes);
        level.otherHeaps = std::min(level.otherHeaps, minutes[at].otherHeaps);
        level.handles = std::min(level.handles, minutes[at].handles);
        level.threads = std::min(level.threads, minutes[at].threads);
    }
    return level;
}

bool Grew(const wchar_t* name, long long settled, long long end, long long bound)
{
    if (end <= bound)
        return false;
    std::wprintf(L"soak: %ls grew from %lld to %lld, above the bound of %lld\n", name, settled, end, bound);
    return true;
}

bool CountGrew(const wchar_t* name, long long settled, long long end)
{
    return Grew(name, settled, end, settled + settled * kGrowthPercent / 100);
}

// minutes: from the first minute of the settled level to the first of the end's, over which a steady leak shows.
bool BytesGrew(const wchar_t* name, long long settled, long long end, long long perMinute, long long minutes)
{
    return Grew(name, settled, end, settled + perMinute * minutes);
}

int Soak(int minutes, const std::wstring& streamUrl, const std::wstring& eventUrl, const std::wstring& roundUrl)
{
    const auto core = host::CreateByProgId<IOpenTQVCore>(L"RVK.ONVIF.Core");
    const auto hostCore =
        comkit::Make<host::Core>(std::make_shared<host::Faults>(), host::Core::MadeBuffers::Forgotten);
    if (!core || FAILED(core->Startup(hostCore.Get())))
        return std::fwprintf(stderr, L"soak: the DLL is not registered or its core did not start\n"), 1;
    if (!CountPoolObjects(L"onviftqv.dll")) {
        std::fwprintf(stderr, L"soak: the DLL imports no CreateThreadpoolIo, so the pool's arrays can't be told\n");
        core->Shutdown();
        return 1;
    }
    int status = 0;
    {
        const auto streamConnect = host::CreateByProgId<IOpenDeviceConnect>(L"RVK.ONVIF.DeviceProxy");
        const auto eventConnect = host::CreateByProgId<IOpenDeviceConnect>(L"RVK.ONVIF.DeviceProxy");
        const auto detector = host::CreateByProgId<IOpenDeviceDetect>(L"RVK.ONVIF.DeviceDetector");
        const auto events = comkit::Make<RawEventCounter>();
        const auto devices = comkit::Make<DeviceCounter>();
        std::optional<host::Advice> eventAdvice, deviceAdvice;
        Ptr<IDeviceProxy> streamDevice, eventDevice;
        if (streamConnect && eventConnect && detector) {
            eventAdvice.emplace(eventConnect.Get(), DIID_IRawEvents, static_cast<IDispatch*>(events.Get()));
            deviceAdvice.emplace(detector.Get(), IID_IOpenDeviceDetectEvents,
                                 static_cast<IOpenDeviceDetectEvents*>(devices.Get()));
            streamDevice = Connect(streamConnect.Get(), streamUrl);
            eventDevice = Connect(eventConnect.Get(), eventUrl);
        }
        if (!streamDevice || !eventDevice || !*eventAdvice || !*deviceAdvice || FAILED(detector->Start())) {
            std::fwprintf(stderr, L"soak: a camera did not connect, or the detector did not start\n");
            core->Shutdown();
            return 1;
        }
        std::vector<NamedStream> streams;
        streams.push_back({L"h264", std::make_unique<Live>(VideoStream(streamDevice.Get(), L"main").Get())});
        streams.push_back({L"h265", std::make_unique<Live>(VideoStream(streamDevice.Get(), L"hevc").Get())});
        streams.push_back({L"jpeg", std::make_unique<Live>(VideoStream(streamDevice.Get(), L"sub").Get())});
        streams.push_back({L"aac", std::make_unique<Live>(AudioStream(streamDevice.Get(), 2).Get())});
        streams.push_back({L"g711", std::make_unique<Live>(AudioStream(streamDevice.Get(), 1).Get())});
        const ULONGLONG firstBy = GetTickCount64() + kFirstFramesMs;
        auto allStarted = [&] {
            for (const auto& stream : streams) {
                if (stream.live->Frames() == 0)
                    return false;
            }
            return true;
        };
        while (!allStarted() && GetTickCount64() < firstBy && !host::StopAsked())
            host::Pump(50);
        for (const auto& stream : streams) {
            if (stream.live->Frames() == 0) {
                std::fwprintf(stderr, L"soak: the %ls stream had no frame within %lu s\n", stream.name,
                              kFirstFramesMs / 1000);
                status = 1;
            }
        }
        if (status == 0) {
            const auto level = LevelMinutes(minutes);
            // The two levels never share a minute, so a soak shorter than both judges the streams only.
            const bool judgesGrowth = static_cast<std::size_t>(minutes) >= kSettledMinute - 1 + 2 * level;
            if (judgesGrowth) {
                std::wprintf(L"soak: %d minutes; fails when a stream has a minute without frames, or when a figure "
                             L"grows from its lowest in minutes %d to %d to its lowest in the last %zu by more than: "
                             L"the DLL's heap bytes %lld B a minute, the other heaps' bytes %lld B a minute, private "
                             L"bytes %lld B a minute, handles or threads %d%%\n",
                             minutes, kSettledMinute, kSettledMinute + static_cast<int>(level) - 1, level,
                             kHeapBytesAMinute, kOtherBytesAMinute, kPrivateBytesAMinute, kGrowthPercent);
                std::wprintf(L"soak: private bytes and the process heap leave out the arrays of completions that "
                             L"Wine's thread pool allocates there for each pool I/O object and never frees, which "
                             L"grow with the sockets opened; Windows keeps none. The other heaps' bytes leave out "
                             L"the DLL's segments, which its heap bytes count\n");
            } else
                std::wprintf(L"soak: %d minutes; fails when a stream has a minute without frames (a soak judges "
                             L"growth from %d minutes on)\n",
                             minutes, kSettledMinute + 1);
            std::fflush(stdout);
            Rounds rounds(roundUrl);
            std::vector<Figures> history;
            history.reserve(static_cast<std::size_t>(minutes)); // so that the host's own bytes don't grow in between
            std::uint64_t lastEvents = events->Events();
            const ULONGLONG start = GetTickCount64();
            for (int minute = 1; minute <= minutes && !host::StopAsked(); ++minute) {
                host::Pump(static_cast<DWORD>(start + minute * ULONGLONG{kMinuteMs} - GetTickCount64()));
                rounds.Hold();
                const auto figures = Measure(core.Get());
                rounds.Resume();
                std::wstring line =
                    L"minute " + std::to_wstring(minute) + L": heap " + std::to_wstring(figures.heapBytes) +
                    L" B, private " + std::to_wstring(figures.privateBytes) + L" B, other heaps " +
                    std::to_wstring(figures.otherHeaps) + L" B, handles " + std::to_wstring(figures.handles) +
                    L", threads " + std::to_wstring(figures.threads) + L"; frames";
                bool stopped = false;
                for (auto& stream : streams) {
                    const auto frames = stream.live->Frames();
                    line += L" " + std::wstring(stream.name) + L" " + std::to_wstring(frames - stream.last);
                    stopped |= frames == stream.last;
                    stream.last = frames;
                }
                const auto eventCount = events->Events();
                line += L"; events " + std::to_wstring(eventCount - lastEvents) + L"; rounds " +
                        std::to_wstring(rounds.Done()) + L" (" + std::to_wstring(rounds.Failed()) +
                        L" failed); devices found " + std::to_wstring(devices->Found()) + L", lost " +
                        std::to_wstring(devices->Lost()) + L"; left out: Wine's pool arrays, " +
                        std::to_wstring(figures.poolBytes) + L" B in " + std::to_wstring(figures.poolBlocks) +
                        L" blocks for " + std::to_wstring(figures.poolObjects) + L" pool I/O objects";
                lastEvents = eventCount;
                std::wprintf(L"%ls\n", line.c_str());
                std::fflush(stdout);
                if (stopped) {
                    std::wprintf(L"soak: a stream stopped in minute %d\n", minute);
                    status = 1;
                    break;
                }
                history.push_back(figures);
                if (minute == minutes && judgesGrowth) {
                    const auto settled = Level(history, kSettledMinute - 1, level);
                    const auto end = Level(history, history.size() - level, level);
                    const auto apart = static_cast<long long>(history.size() - level - (kSettledMinute - 1));
                    status |= BytesGrew(L"the heap bytes", settled.heapBytes, end.heapBytes, kHeapBytesAMinute, apart);
                    status |= BytesGrew(L"the private bytes", settled.privateBytes, end.privateBytes,
                                        kPrivateBytesAMinute, apart);
                    status |= BytesGrew(L"the other heaps' bytes", settled.otherHeaps, end.otherHeaps,
                                        kOtherBytesAMinute, apart);
                    status |= CountGrew(L"the handles", settled.handles, end.handles);
                    status |= CountGrew(L"the threads", settled.threads, end.threads);
                }
            }
        }
        streams.clear();
        detector->Stop();
        deviceAdvice.reset();
        eventAdvice.reset();
        streamDevice->Disconnect();
        eventDevice->Disconnect();
        host::Pump(500); // the events already posted hold their objects
    }
    core->Shutdown();
    if (status == 0 && !host::StopAsked())
        std::wprintf(L"soak: passed\n");
    return host::StopAsked() ? 1 : status;
}

} // namespace

int main()
{
    int count = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::wstring> args;
    for (int i = 1; argv && i < count; ++i)
        args.emplace_back(argv[i]);
    LocalFree(argv);
    const int minutes = args.size() == 4 ? _wtoi(args[0].c_str()) : 0;
    if (minutes < 1) {
        std::fwprintf(stderr, L"usage: soak-host MINUTES STREAM_URL EVENT_URL ROUND_URL\n");
        return 2;
    }
    host::StopOnConsoleSignal();
    if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)))
        return 1;
    const int status = Soak(minutes, args[1], args[2], args[3]);
    CoUninitialize();
    return status;
}
