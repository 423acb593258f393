// The stand-in host: drives the proxy's registered DLL through its COM interfaces only, from one thread of a
// single-threaded apartment that pumps messages whenever it waits, or with --mta of the multithreaded apartment.
//
//     host info URL | record URL --out FILE [--profile TOKEN] [--audio] [--tcp | --multicast] [--seconds N]
//     host watch URL [--seconds N] | ptz URL move P T Z | store N | goto N | home | relay URL N on|off
//     host discover [--seconds N]
#include <windows.h>

#include <ocidl.h>
#include <shellapi.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <io.h>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "comkit/object.h"
#include "comkit/ptr.h"
#include "comkit/variant.h"
#include "host/host-advice.h"
#include "host/host-core.h"
#include "host/host-discover.h"
#include "host/host-progid.h"
#include "host/host-pump.h"
#include "host/host-recorder.h"
#include "ombvopen.h"
#include "onvif.h"
#include "rvk.h"
#include "stream-items.h"

namespace {

// The process's exit statuses. kUsage means that the words were wrong and nothing was started;
// kFailed means that the command was understood but could not be carried out.
constexpr int kDone = 0;
constexpr int kFailed = 1;
constexpr int kUsage = 2;
constexpr DWORD kSettleMs = 2000; // Disconnect aborts what hasn't reached the camera yet

const wchar_t* const kUsageText =
    L"usage: host info URL\n"
    L"       host record URL --out FILE [--profile TOKEN] [--audio] [--tcp | --multicast] "
    L"[--seconds N]\n"
    L"       host watch URL [--seconds N]\n"
    L"       host ptz URL move PAN TILT ZOOM | store N | goto N | home\n"
    L"       host relay URL N on|off\n"
    L"       host discover [--seconds N]\n"
    L"--verbose shows the proxy's log on standard error; --mta runs the host in the multithreaded apartment.\n";

// Atomic because in the multithreaded apartment an event can arrive on another thread than the one
// that runs Watch, which alone sets it.
std::atomic<bool> g_printEvents{false}; // watch prints the proxy's events; the other commands keep quiet

void Write(FILE* stream, const std::wstring& text)
{
    // The first call only measures. The length is passed explicitly, so no terminator is counted:
    // two characters, an e with an acute accent and a newline, give a size of 3 bytes.
    const int size =
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), bytes.data(), size, nullptr, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), stream);
    // Flushed at once, so that events and progress show as they happen even when the output goes
    // to a pipe.
    std::fflush(stream);
}

void Out(const std::wstring& text)
{
    Write(stdout, text + L"\n");
}

int Fail(const std::wstring& text)
{
    Write(stderr, L"host: " + text + L"\n");
    return kFailed;
}

int Usage(const std::wstring& text = {})
{
    if (!text.empty())
        Write(stderr, L"host: " + text + L"\n");
    Write(stderr, kUsageText);
    return kUsage;
}

// Reads a whole decimal number. "12" gives 12, while "12x" and an empty text give nothing. A value
// outside the range of long comes back as the nearest limit, as wcstol returns it.
std::optional<long> Number(const std::wstring& text)
{
    if (text.empty())
        return std::nullopt;
    wchar_t* end = nullptr;
    const long value = std::wcstol(text.c_str(), &end, 10);
    // When wcstol finds no digits, end stays at the start of the text, so this one test refuses
    // both "abc" and "12x".
    if (*end != L'\0')
        return std::nullopt;
    return value;
}

std::wstring Text(BSTR text)
{
    // Uses the length stored with the BSTR, so embedded null characters are kept; a null BSTR
    // counts as an empty text.
    return text ? std::wstring(text, SysStringLen(text)) : std::wstring();
}

// Reads a BSTR property; unknown when the getter fails.
template <class Object, class Getter>
std::wstring Read(Object* object, Getter getter)
{
    // The getter is a member pointer, so one template serves each interface with a property of
    // this shape. The getter gives the BSTR to its caller, which is why it is freed here once
    // copied.
    BSTR value = nullptr;
    if (FAILED((object->*getter)(&value)))
        return L"unknown";
    std::wstring text = Text(value);
    SysFreeString(value);
    return text;
}

// A dispatch interface of an object that has no type information and is called by its numbers only: what describes
// it fails, and so does Invoke where the class doesn't override it.
template <class Interface>
struct NoTypeInfo : Interface {
    using ComkitIds = comkit::Ids<Interface>;

    // A count of 0 is how a dispatch object says that it has no type information.
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override
    {
        if (count)
            *count = 0;
        return count ? S_OK : E_POINTER;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    // EventSink overrides this to receive its events; VerboseLog keeps it, since its logger is
    // called through Log itself.
    HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override
    {
        return E_NOTIMPL;
    }
};

// The events of the proxy: connection states and raw event messages, printed as they come.
class EventSink : public comkit::Object<EventSink, NoTypeInfo<IDispatch>> {
public:
    // One class serves both event interfaces: raw selects which one the sink answers for and which
    // type of value it prints.
    explicit EventSink(bool raw) : m_raw(raw) {}
    // The connection point asks for its own event interface, which is this dispatch.
    HRESULT QueryOther(REFIID iid, void** out) noexcept
    {
        // Each sink answers only for its own interface, so a sink for states can't be taken for
        // one of raw messages. The pointer handed out carries a reference, as QueryInterface
        // demands.
        if (!IsEqualIID(iid, m_raw ? DIID_IRawEvents : DIID_IDeviceProxyEvents))
            return E_NOINTERFACE;
        *out = static_cast<IDispatch*>(this);
        AddRef();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*,
                                     UINT*) override
    {
        if (id != 1 || !params || params->cArgs != 2)
            return DISP_E_MEMBERNOTFOUND;
        // Dispatch arguments are stored in reverse order, so element 0 is the event's last
        // parameter, here the second of two.
        const VARIANT& value = params->rgvarg[0];
        if (!g_printEvents.load())
            return S_OK;
        // A value of another type than the sink expects is passed over and still answered with
        // S_OK.
        if (m_raw && value.vt == VT_BSTR)
            Out(L"event " + Text(value.bstrVal));
        else if (!m_raw && value.vt == VT_I4)
            Out(L"state " + std::to_wstring(value.lVal));
        return S_OK;
    }

private:
    bool m_raw;
};

// The proxy's log on standard error, for --verbose: the host's logger and its provider in one object.
class VerboseLog : public comkit::FreeThreadedObject<VerboseLog, NoTypeInfo<IOpenLogger>, IOpenLoggerProvider> {
public:
    // The provider is its own logger, so the reference added here keeps the one object alive for
    // as long as the caller holds the logger.
    HRESULT STDMETHODCALLTYPE GetLogger(IOpenLogger** logger) override
    {
        if (!logger)
            return E_POINTER;
        *logger = this;
        AddRef();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Reserved1() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Log(LONG, BSTR function, LONG, LONG level, BSTR message) override
    {
        Write(stderr, L"[" + std::to_wstring(level) + L"] " + Text(function) + L": " + Text(message) + L"\n");
        return S_OK;
    }
};

// One run against one camera: the core started, the proxy connected with its sinks advised, and everything ended
// in order when it goes.
class Session {
public:
    // Makes both proxy objects before anything is started, so a missing registration ends here
    // with nothing to shut down. False leaves a session that can still be destroyed.
    bool Start(bool verbose)
    {
        m_core = host::CreateByProgId<IOpenTQVCore>(L"RVK.ONVIF.Core");
        m_proxy = host::CreateByProgId<IOpenDeviceConnect>(L"RVK.ONVIF.DeviceProxy");
        if (!m_core || !m_proxy)
            return false;
        // The core is told to forget its buffers, because a long recording would otherwise keep
        // the bytes of each frame in memory.
        m_hostCore = comkit::Make<host::Core>(std::make_shared<host::Faults>(), host::Core::MadeBuffers::Forgotten);
        // The provider has to be set before Startup hands the core to the proxy, because the core
        // reads that pointer without a lock.
        if (verbose)
            m_hostCore->SetLoggerProvider(comkit::Ptr<IOpenLoggerProvider>(comkit::Make<VerboseLog>().Get()));
        return SUCCEEDED(m_core->Startup(m_hostCore.Get()));
    }

    // The connection result; the sinks are advised before the connection starts.
    ConnectResultEnum Connect(const std::wstring& url)
    {
        m_stateSink = comkit::Make<EventSink>(false);
        m_rawSink = comkit::Make<EventSink>(true);
        // A sink that is refused doesn't stop the connection: the Advice is then empty and the
        // command runs without those events.
        m_stateAdvice.emplace(m_proxy.Get(), DIID_IDeviceProxyEvents, static_cast<IDispatch*>(m_stateSink.Get()));
        m_rawAdvice.emplace(m_proxy.Get(), DIID_IRawEvents, static_cast<IDispatch*>(m_rawSink.Get()));
        const BSTR text = SysAllocStringLen(url.data(), static_cast<UINT>(url.size()));
        // Starts as not connected, so a call that fails without setting the result can't be
        // mistaken for a connection. A failure code also overrides any result that was set.
        ConnectResultEnum result = crNotConnected;
        const HRESULT code = m_proxy->Connect(text, 0, &result, m_device.Put());
        SysFreeString(text);
        return SUCCEEDED(code) ? result : crNotConnected;
    }

    IDeviceProxy* Device() const { return m_device.Get(); }

    // Ends things in the order of their dependence: the camera is disconnected, the events still
    // queued are delivered while the sinks exist, the sinks are unadvised, and the proxy is
    // released before the core is shut down. The checks let it run after a Start or Connect that
    // failed part of the way. The host core and the sinks are members, so they outlive this body.
    ~Session()
    {
        if (m_device)
            m_device->Disconnect();
        host::Pump(100); // the queued events hold their objects
        m_stateAdvice.reset();
        m_rawAdvice.reset();
        m_device.Reset();
        m_proxy.Reset();
        if (m_core)
            m_core->Shutdown();
        m_core.Reset();
    }

private:
    comkit::Ptr<IOpenTQVCore> m_core;
    comkit::Ptr<IOpenDeviceConnect> m_proxy;
    comkit::Ptr<host::Core> m_hostCore;
    comkit::Ptr<IDeviceProxy> m_device;
    comkit::Ptr<EventSink> m_stateSink, m_rawSink;
    std::optional<host::Advice> m_stateAdvice, m_rawAdvice;
};

// The longest wait for the first frame of a recording; the message in Record names the same 10 s,
// so the two must change together.
constexpr DWORD kFirstFrameMs = 10000;

// The host's coding numbers that a video encoder configuration gives.
constexpr LONG kEncodingMpeg4 = 0;
constexpr LONG kEncodingH264 = 5;
constexpr LONG kEncodingJpeg = 6;

// Pumps until the handle is set, the time is up or Ctrl-C; true when it was set.
bool PumpUntil(HANDLE handle, DWORD milliseconds)
{
    const ULONGLONG end = GetTickCount64() + milliseconds;
    // The handle is tested without waiting and the time goes to pumping, since a blocking wait
    // would hold up the messages that may bring the first frame. Slices are at most 50 ms: with 20
    // ms left, the last one is 20. The handle is tested before the clock, so a signal during the
    // last slice still counts.
    while (!host::StopAsked()) {
        if (WaitForSingleObject(handle, 0) == WAIT_OBJECT_0)
            return true;
        const ULONGLONG now = GetTickCount64();
        if (now >= end)
            return false;
        host::Pump(static_cast<DWORD>(std::min<ULONGLONG>(end - now, 50)));
    }
    return false;
}

int ConnectFailure(ConnectResultEnum result)
{
    // This result alone is reported as refused credentials; other results are shown by their
    // number.
    if (result == crConnectFailed)
        return Fail(L"the camera refused the credentials");
    return Fail(L"could not connect to the camera (result " + std::to_wstring(result) + L")");
}

// Copies a collection that counts from 1 into a vector that counts from 0. A null collection or a
// failing count gives an empty vector, so callers needn't check the getter that produced the
// collection.
template <class Collection, class Item>
std::vector<comkit::Ptr<Item>> Items(Collection* collection)
{
    std::vector<comkit::Ptr<Item>> items;
    LONG count = 0;
    if (!collection || FAILED(collection->get_Count(&count)))
        return items;
    for (LONG index = 1; index <= count; ++index) {
        comkit::Variant position = comkit::Variant::OfI4(index);
        comkit::Ptr<Item> item;
        // An item that can't be had is left out and later ones move up: if the second of three
        // fails, the third is at index 1 of the vector.
        if (SUCCEEDED(collection->get_Item(position.Get(), item.Put())) && item)
            items.push_back(item);
    }
    return items;
}

// Prints nothing for an input without profiles, and passes over a profile that can't be fetched,
// so that one failure doesn't hide the others.
void PrintProfiles(IVideoInput* input)
{
    comkit::Ptr<IVideoInputWithProfiles> withProfiles;
    comkit::Ptr<IVideoProfiles> profiles;
    LONG count = 0;
    if (FAILED(input->QueryInterface(__uuidof(IVideoInputWithProfiles), withProfiles.PutVoid())) ||
        FAILED(withProfiles->get_VideoProfiles(profiles.Put())) || FAILED(profiles->get_Count(&count)))
        return;
    for (LONG index = 1; index <= count; ++index) {
        comkit::Ptr<IVideoProfile> profile;
        if (FAILED(profiles->get_Item(index, profile.Put())))
            continue;
        std::wstring line = L"    profile " + Read(profile.Get(), &IVideoProfile::get_Token) + L" \"" +
                            Read(profile.Get(), &IVideoProfile::get_Name) + L"\"";
        comkit::Ptr<IVideoEncoderConfiguration> encoder;
        LONG encoding = 0;
        VideoResolution resolution{};
        // An encoding number of 5 prints H.264; a missing encoder, a failing getter or another
        // number prints unknown. A full line reads: profile Profile_1 "Main" H.264 1920x1080.
        if (SUCCEEDED(profile->get_EncoderConfiguration(encoder.Put())) && encoder &&
            SUCCEEDED(encoder->get_Encoding(&encoding)))
            line += encoding == kEncodingH264    ? L" H.264"
                    : encoding == kEncodingJpeg  ? L" JPEG"
                    : encoding == kEncodingMpeg4 ? L" MPEG-4"
                                                 : L" unknown";
        else
            line += L" unknown";
        // Asked separately, so the size is still shown when the encoding could not be read.
        if (encoder && SUCCEEDED(encoder->get_Resolution(&resolution)))
            line += L" " + std::to_wstring(resolution.width) + L"x" + std::to_wstring(resolution.height);
        Out(line);
    }
}

// Prints whatever the device gives and succeeds even if parts are missing: a getter that fails
// leaves its pointer null, and Items turns that into an empty list.
int Info(Session& session)
{
    IDeviceProxy* device = session.Device();
    comkit::Ptr<IDeviceInfo> info;
    if (SUCCEEDED(device->get_Info(info.Put()))) {
        Out(L"description " + Read(info.Get(), &IDeviceInfo::get_Description));
        Out(L"address " + Read(info.Get(), &IDeviceInfo::get_IPAddress));
        comkit::Ptr<IDeviceInfo4> fourth;
        if (SUCCEEDED(info->QueryInterface(__uuidof(IDeviceInfo4), fourth.PutVoid())))
            Out(L"software " + Read(fourth.Get(), &IDeviceInfo4::get_SoftwareVersion));
    }
    comkit::Ptr<IVideoInputs> videoInputs;
    device->get_VideoInputs(videoInputs.Put());
    // Numbered from 1 for each kind of item. The relay numbers printed here are the ones that the
    // relay command takes, as both go through Items.
    int number = 0;
    for (const auto& input : Items<IVideoInputs, IVideoInput>(videoInputs.Get())) {
        Out(L"video input " + std::to_wstring(++number) + L" \"" + Read(input.Get(), &IVideoInput::get_Name) + L"\"");
        PrintProfiles(input.Get());
    }
    comkit::Ptr<IAudioInputs> audioInputs;
    device->get_AudioInputs(audioInputs.Put());
    number = 0;
    for (const auto& input : Items<IAudioInputs, IAudioInput>(audioInputs.Get()))
        Out(L"audio input " + std::to_wstring(++number) + L" \"" + Read(input.Get(), &IAudioInput::get_Name) + L"\"");
    comkit::Ptr<IRelays> relays;
    device->get_Relays(relays.Put());
    number = 0;
    for (const auto& relay : Items<IRelays, IRelay>(relays.Get()))
        Out(L"relay " + std::to_wstring(++number) + L" \"" + Read(relay.Get(), &IRelay::get_Name) + L"\"");
    return kDone;
}

int Watch(Session&, DWORD seconds)
{
    Out(L"state " + std::to_wstring(crConnected)); // no event carries the first state
    // Open only while this command pumps, so events from connecting and from the session's end are
    // not printed.
    g_printEvents.store(true);
    host::Pump(seconds * 1000);
    g_printEvents.store(false);
    return kDone;
}

// Relies on IsPtzCommand having accepted args: the numbers are dereferenced unchecked, and the
// last branch takes any other word as home.
int Ptz(Session& session, const std::vector<std::wstring>& args)
{
    comkit::Ptr<IVideoInputs> inputs;
    session.Device()->get_VideoInputs(inputs.Put());
    comkit::Ptr<ICameraController> controller;
    // The first input that gives a controller is used; inputs without one are passed over.
    for (const auto& input : Items<IVideoInputs, IVideoInput>(inputs.Get())) {
        if (SUCCEEDED(input->get_CameraController(controller.Put())) && controller)
            break;
    }
    if (!controller)
        return Fail(L"the camera has no PTZ input");
    HRESULT code = S_OK;
    if (args[0] == L"move") {
        code = controller->ContinuousMove(*Number(args[1]), *Number(args[2]), *Number(args[3]), 1);
    } else if (args[0] == L"goto") {
        code = controller->GotoPreset(static_cast<ULONG>(*Number(args[1])));
    } else if (args[0] == L"store") {
        code = controller->StorePreset(static_cast<ULONG>(*Number(args[1])));
    } else {
        // The home position is an interface of its own. A controller without it fails the query,
        // which is reported in the same way as a refused command.
        comkit::Ptr<IHomePosition> home;
        code = controller->QueryInterface(__uuidof(IHomePosition), home.PutVoid());
        if (SUCCEEDED(code))
            code = home->GotoHomePosition();
    }
    // The code is shown as a signed decimal: E_NOTIMPL, 0x80004001, appears as -2147467263.
    if (FAILED(code))
        return Fail(L"the camera controller refused the command (" + std::to_wstring(code) + L")");
    // Returning destroys the session, which disconnects, so the command is given time to reach the
    // camera first.
    host::Pump(kSettleMs);
    return kDone;
}

int Relay(Session& session, long number, bool on)
{
    comkit::Ptr<IRelays> relays;
    session.Device()->get_Relays(relays.Put());
    const auto items = Items<IRelays, IRelay>(relays.Get());
    // Relays are numbered from 1, so with two relays 1 and 2 are accepted and 0 and 3 are not. The
    // lower bound is tested first, because the cast would turn a negative number into a huge one.
    if (number < 1 || static_cast<std::size_t>(number) > items.size())
        return Fail(L"the camera has no relay " + std::to_wstring(number));
    if (FAILED(items[static_cast<std::size_t>(number) - 1]->SetState(on ? VARIANT_TRUE : VARIANT_FALSE)))
        return Fail(L"the relay refused the command");
    host::Pump(kSettleMs);
    return kDone;
}

// Filled by ParseRecord, which refuses combinations that MakeStream doesn't handle: TCP with
// multicast, and a profile with audio.
struct RecordOptions {
    std::wstring out;
    std::wstring profile;
    bool audio = false, tcp = false, multicast = false;
    DWORD seconds = 10;
};

// The input's stream as the options ask; null with a message when it can't be made.
comkit::Ptr<IDataStream> MakeStream(Session& session, const RecordOptions& options, std::wstring& error)
{
    comkit::Ptr<IDataStream> stream;
    // Audio uses the first audio input and sets the transport on the stream itself; video sets it
    // on a configuration before the stream is made.
    if (options.audio) {
        comkit::Ptr<IAudioInputs> inputs;
        session.Device()->get_AudioInputs(inputs.Put());
        const auto items = Items<IAudioInputs, IAudioInput>(inputs.Get());
        if (items.empty() || FAILED(items[0]->get_Stream(stream.Put())) || !stream) {
            error = L"the camera has no audio input";
            return {};
        }
        if (options.tcp)
            stream->put_Protocol(1);
        else if (options.multicast)
            stream->put_Multicast(VARIANT_TRUE);
        return stream;
    }
    comkit::Ptr<IVideoInputs> inputs;
    session.Device()->get_VideoInputs(inputs.Put());
    const auto items = Items<IVideoInputs, IVideoInput>(inputs.Get());
    auto config = host::CreateByProgId<IVideoDataStreamConfig>(L"VideoDataStreamConfig.VideoDataStre");
    if (items.empty() || !config) {
        error = L"the camera has no video input";
        return {};
    }
    config->put_PreferUnicast(options.multicast ? VARIANT_FALSE : VARIANT_TRUE);
    if (options.tcp)
        config->put_Protocol(1);
    comkit::Ptr<IVideoInput> chosen = items[0];
    if (!options.profile.empty()) {
        // Cleared so that a null pointer means that no profile has matched yet. The first match
        // ends the inner loop and, as chosen then stays set, keeps it from running for the
        // remaining inputs.
        chosen.Reset();
        for (const auto& input : items) {
            comkit::Ptr<IVideoInputWithProfiles> withProfiles;
            comkit::Ptr<IVideoProfiles> profiles;
            LONG count = 0;
            if (FAILED(input->QueryInterface(__uuidof(IVideoInputWithProfiles), withProfiles.PutVoid())) ||
                FAILED(withProfiles->get_VideoProfiles(profiles.Put())) || FAILED(profiles->get_Count(&count)))
                continue;
            for (LONG index = 1; index <= count && !chosen; ++index) {
                comkit::Ptr<IVideoProfile> profile;
                if (SUCCEEDED(profiles->get_Item(index, profile.Put())) &&
                    Read(profile.Get(), &IVideoProfile::get_Token) == options.profile) {
                    // The profile goes into the configuration and its input into chosen; both are
                    // needed, since the stream is asked of that input with that configuration.
                    config->put_Profile(profile.Get());
                    chosen = input;
                }
            }
        }
        if (!chosen) {
            error = L"the camera has no profile " + options.profile;
            return {};
        }
    }
    comkit::Ptr<IVideoInput3> third;
    // A call that succeeds but gives no stream is treated as a failure too, so that a stream
    // returned from here is never null.
    if (FAILED(chosen->QueryInterface(__uuidof(IVideoInput3), third.PutVoid())) ||
        FAILED(third->GetStream(config.Get(), stream.Put())) || !stream) {
        error = L"the proxy made no stream";
        return {};
    }
    return stream;
}

int Record(Session& session, const RecordOptions& options)
{
    std::wstring error;
    const auto stream = MakeStream(session, options, error);
    if (!stream)
        return Fail(error);
    comkit::Ptr<IOpenDataStream3> streams;
    comkit::Ptr<IUnknown> liveUnknown;
    comkit::Ptr<IOpenLiveStream2> live;
    // Compared with S_OK rather than tested with FAILED, so a success code such as S_FALSE also
    // means that there is no live stream.
    if (FAILED(stream->QueryInterface(__uuidof(IOpenDataStream3), streams.PutVoid())) ||
        streams->GetLiveStream(0, liveUnknown.Put()) != S_OK || !liveUnknown ||
        FAILED(liveUnknown->QueryInterface(__uuidof(IOpenLiveStream2), live.PutVoid())))
        return Fail(L"the stream has no live stream");
    // Opened only once the live stream is there, because "wb" empties an existing file; a camera
    // that gives no stream leaves an earlier recording as it was.
    FILE* file = _wfopen(options.out.c_str(), L"wb");
    if (!file)
        return Fail(L"cannot write " + options.out);
    const auto recorder = comkit::Make<host::Recorder>(file);
    int status = kDone;
    {
        // The block ends the advice before the file is closed, so the recorder is no longer a sink
        // by then. The sink is advised before Start, so that the first frame isn't missed.
        host::Advice advice(live.Get(), IID_IOpenLiveStreamEvents2,
                            static_cast<IOpenLiveStreamEvents2*>(recorder.Get()));
        live->Start();
        if (!PumpUntil(recorder->Ready(), kFirstFrameMs)) {
            // Ctrl-C before the first frame is a normal end with status 0; only running out of
            // time is a failure.
            status = host::StopAsked() ? kDone : Fail(L"no frame came within 10 s");
        } else {
            const bool terminal = _isatty(_fileno(stderr));
            // The length counts from the first frame, not from Start: if that frame takes 3 s and
            // 10 s are asked, recording ends about 13 s after Start. The 64-bit factor keeps a
            // large number of seconds from overflowing a DWORD.
            const ULONGLONG end = recorder->FirstAt() + options.seconds * 1000ull;
            while (!host::StopAsked() && GetTickCount64() < end) {
                host::Pump(200);
                // The carriage return rewrites the same line on a terminal; when standard error is
                // redirected, no progress is written.
                if (terminal)
                    Write(stderr, L"\rrecorded " + std::to_wstring(recorder->Frames()) + L" frames");
            }
            if (terminal)
                Write(stderr, L"\n");
        }
        live->Stop();
    }
    std::fclose(file);
    // A write failure replaces success but not an earlier failure, so that one message is printed.
    // With no frames and no failure, nothing is reported.
    if (status == kDone && recorder->Failed())
        return Fail(L"cannot write " + options.out);
    if (status == kDone && recorder->Frames() > 0)
        Out(L"wrote " + std::to_wstring(recorder->Frames()) + L" frames to " + options.out);
    return status;
}

// Reads record's options; false for a usage error.
bool ParseRecord(const std::vector<std::wstring>& rest, RecordOptions& options)
{
    // An option with a value moves the index past it, so a value is never read as an option. One
    // that lacks its value, or has --seconds 0, matches no branch and ends as a usage error. A
    // repeated option keeps its last value.
    for (std::size_t at = 0; at < rest.size(); ++at) {
        const std::wstring& option = rest[at];
        const bool hasValue = at + 1 < rest.size();
        if (option == L"--out" && hasValue)
            options.out = rest[++at];
        else if (option == L"--profile" && hasValue)
            options.profile = rest[++at];
        else if (option == L"--seconds" && hasValue && Number(rest[at + 1]) && *Number(rest[at + 1]) > 0)
            options.seconds = static_cast<DWORD>(*Number(rest[++at]));
        else if (option == L"--audio")
            options.audio = true;
        else if (option == L"--tcp")
            options.tcp = true;
        else if (option == L"--multicast")
            options.multicast = true;
        else
            return false;
    }
    return !options.out.empty() && !(options.tcp && options.multicast) && !(options.audio && !options.profile.empty());
}

// Checks everything that Ptz takes for granted. The size includes the command word, so move with
// its three speeds is 4 words. Preset numbers must not be negative, since Ptz casts them to an
// unsigned type; speeds may be.
bool IsPtzCommand(const std::vector<std::wstring>& args)
{
    if (args.empty())
        return false;
    if (args[0] == L"move")
        return args.size() == 4 && Number(args[1]) && Number(args[2]) && Number(args[3]);
    if (args[0] == L"store" || args[0] == L"goto")
        return args.size() == 2 && Number(args[1]) && *Number(args[1]) >= 0;
    return args[0] == L"home" && args.size() == 1;
}

// Checks the command's words, then connects and runs it.
int Run(const std::vector<std::wstring>& args, bool verbose)
{
    if (args.empty())
        return Usage();
    const std::wstring& command = args[0];
    // Handled before the URL check, because discover takes no camera. It starts a core of its own
    // in place of a Session.
    if (command == L"discover") {
        DWORD discoverSeconds = 5;
        if (args.size() == 3 && args[1] == L"--seconds" && Number(args[2]) && *Number(args[2]) > 0)
            discoverSeconds = static_cast<DWORD>(*Number(args[2]));
        else if (args.size() != 1)
            return Usage();
        const int status = host::Discover(discoverSeconds, Out, host::Pump);
        return status == kDone ? kDone : Fail(L"the proxy is not registered or did not start");
    }
    if (args.size() < 2)
        return Usage(L"a camera URL is needed");
    const std::wstring& url = args[1];
    // The check above guarantees two words, so this range is valid; it is empty when nothing
    // follows the URL.
    const std::vector<std::wstring> rest(args.begin() + 2, args.end());

    DWORD seconds = 10;
    RecordOptions record;
    if (command == L"record") {
        if (!ParseRecord(rest, record))
            return Usage();
    } else if (command == L"info") {
        if (!rest.empty())
            return Usage();
    } else if (command == L"watch") {
        if (rest.size() == 2 && rest[0] == L"--seconds" && Number(rest[1]) && *Number(rest[1]) > 0)
            seconds = static_cast<DWORD>(*Number(rest[1]));
        else if (!rest.empty())
            return Usage();
    } else if (command == L"ptz") {
        if (!IsPtzCommand(rest))
            return Usage();
    } else if (command == L"relay") {
        if (rest.size() != 2 || !Number(rest[0]) || (rest[1] != L"on" && rest[1] != L"off"))
            return Usage();
    } else {
        return Usage(L"unknown command " + command);
    }

    // Made only after the words are checked, so a usage error never reaches the proxy or the
    // camera. The commands below return their status first, and the session is destroyed after
    // that, which disconnects.
    Session session;
    if (!session.Start(verbose))
        return Fail(L"the proxy is not registered");
    const auto result = session.Connect(url);
    if (result != crConnected)
        return ConnectFailure(result);
    if (command == L"info")
        return Info(session);
    if (command == L"record")
        return Record(session, record);
    if (command == L"watch")
        return Watch(session, seconds);
    if (command == L"ptz")
        return Ptz(session, rest);
    // The one command left after the tests above; its number and its on or off have already been
    // checked.
    return Relay(session, *Number(rest[0]), rest[1] == L"on");
}

// Takes --verbose out of the words wherever it stands, then runs the command.
int Main(const std::vector<std::wstring>& args)
{
    // Help is recognised as the first word only. Running with no words prints the same text but
    // returns the usage status.
    if (args.empty() || args[0] == L"--help" || args[0] == L"-h") {
        Write(stdout, kUsageText);
        return args.empty() ? kUsage : kDone;
    }
    // Removed before Run looks at positions, so that "--verbose info URL" and "info URL --verbose"
    // are the same command.
    std::vector<std::wstring> words;
    bool verbose = false;
    for (const auto& word : args) {
        if (word == L"--verbose")
            verbose = true;
        else
            words.push_back(word);
    }
    return Run(words, verbose);
}

} // namespace

int main()
{
    int count = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::wstring> args;
    DWORD apartment = COINIT_APARTMENTTHREADED;
    // Starts at 1 to leave out the program's name, and does nothing if the command line could not
    // be split. The apartment must be known before CoInitializeEx, so --mta is taken out here and
    // not in Main.
    for (int i = 1; argv && i < count; ++i) {
        if (std::wstring(argv[i]) == L"--mta")
            apartment = COINIT_MULTITHREADED;
        else
            args.emplace_back(argv[i]);
    }
    // The array and its texts are one block, freed in one call now that args holds copies.
    LocalFree(argv);
    host::StopOnConsoleSignal();
    // A failed start must not be balanced by CoUninitialize, so this returns directly.
    if (FAILED(CoInitializeEx(nullptr, apartment)))
        return Fail(L"COM did not start");
    int status = kFailed;
    // Caught inside the COM lifetime: the unwinding destroys the Session and releases its
    // interfaces before CoUninitialize runs.
    try {
        status = Main(args);
    } catch (...) {
        status = Fail(L"an unexpected failure");
    }
    CoUninitialize();
    return status;
}
