/*
 * Brings the process's shared services up and down in a fixed order and hands the host's
 * interfaces to the rest of the module. Construction takes the heaps and the singleton references;
 * Startup then starts the services, connects logging and, as its last step, lets work be admitted.
 * Shutdown goes the other way: it closes admission, stops the registered work and only then the
 * services that work runs on. Admit links the two, since whatever it lets through is already on
 * the list that StopEverything takes.
 */
#include "onviftqv/core.h"

#include <algorithm>
#include <sstream>
#include <thread>

#include "onvif/device/device-registry.h"
#include "onviftqv/log-filter.h"
#include "zebbase/log/log-dispatcher.h"
#include "zebbase/log/log-statement.h"
#include "zebbase/text/char-stream.h"
#include "zebbase/time/time.h"
#include "zebmm/com/com-helper-manager.h"
#include "zebmm/com/ombv-encoded-frame-factory.h"
#include "zebmm/com/ombv-logger.h"

namespace onviftqv {
namespace {

constexpr const wchar_t* kFilterKey = L"SOFTWARE\\Ulvex\\Ombravel5";
constexpr const wchar_t* kFilterValue = L"LogFilterONVIF";
constexpr DWORD kFilterBytes = 2048;
const CLSID kHostLoggerClass = {0xEDF88EF2, 0x4478, 0x4B99, {0xB9, 0x94, 0x49, 0x60, 0x97, 0x4E, 0xF6, 0xF9}};

// A null heap gives a line of zeros, so the report keeps its layout.
void AppendHeapLine(std::ostringstream& out, const char* name, const zebbase::IHeap* heap)
{
    out << name << "   " << (heap ? heap->GetAllocationCount() : 0) << " allocations, "
        << (heap ? heap->GetAllocatedMemory() : 0) << "b allocated memory, " << (heap ? heap->GetReservedMemory() : 0)
        << "b reserved memory\r\n";
}

} // namespace

Core::Core()
{
    m_heaps = zebmm::CreateNamedHeaps();
    m_comManager = std::make_unique<zebmm::com::ComHelperManager>();
    m_comManager->SetEntryHeap(m_heaps.standard);
    zebbase::LogDispatcher::AddInstanceRef();
    ONVIF::DeviceRegistry::AddInstanceRef();
}

// The manager was given the standard heap as its entry heap, so it has to go before the heaps are
// released.
Core::~Core()
{
    ONVIF::DeviceRegistry::ReleaseInstanceRef();
    zebbase::LogDispatcher::ReleaseInstanceRef();
    m_comManager.reset();
    zebmm::ReleaseNamedHeaps(m_heaps);
}

HRESULT Core::Startup(IOpenCore* hostCore)
{
    if (!hostCore)
        return E_POINTER;
    if (m_started.load())
        return S_OK;
    const std::scoped_lock lock(m_startupMutex);
    // Asked again under the mutex: a caller that waited here while another thread finished
    // starting must not start everything a second time.
    if (m_started.load())
        return S_OK;

    LONGLONG count = 0;
    ULONG countsPerMs = 0;
    LONGLONG unused = 0;
    // A clock that fails or gives no rate leaves the system clock in charge.
    if (SUCCEEDED(hostCore->GetClock(&count, &countsPerMs, &unused)) && countsPerMs != 0)
        zebbase::Time::Calibrate(count, countsPerMs);

    m_comManager->Start();
    ONVIF::DeviceRegistry::GetInstance()->Startup();
    {
        const std::scoped_lock fields(m_fieldsMutex);
        m_hostCore = comkit::Ptr<IOpenCore>(hostCore);
        m_frameFactory = std::make_shared<zebmm::com::OMBVEncodedFrameFactory>(hostCore);
    }
    zebbase::LogDispatcher::GetInstance()->Start();
    ConnectHostLogger(hostCore);
    ZEBBASE_LOG(4, "Startedup");
    ReadLogFilter();
    // Set only after the steps above, because the unlocked check at the top returns S_OK on this
    // flag alone.
    m_started.store(true);
    const std::scoped_lock admission(m_admissionMutex);
    m_admitting = true;
    return S_OK;
}

// The host core's own logger provider is asked first; the logger class is created only if the host
// core doesn't offer that interface.
void Core::ConnectHostLogger(IOpenCore* hostCore)
{
    comkit::Ptr<IOpenLogger> logger;
    comkit::Ptr<IOpenLoggerProvider> provider;
    if (SUCCEEDED(hostCore->QueryInterface(__uuidof(IOpenLoggerProvider), reinterpret_cast<void**>(provider.Put()))))
        provider->GetLogger(logger.Put());
    else
        CoCreateInstance(kHostLoggerClass, nullptr, CLSCTX_ALL, __uuidof(IOpenLogger),
                         reinterpret_cast<void**>(logger.Put()));
    auto sink = std::make_unique<zebmm::com::OMBVLogger>(logger.Get());
    // Kept before the move empties the pointer; Shutdown needs it to make the sink let go of the
    // host's logger.
    m_logger = sink.get();
    zebbase::LogDispatcher::GetInstance()->AddLogger(std::move(sink));
}

void Core::ReadLogFilter()
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kFilterKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return;
    wchar_t buffer[kFilterBytes / sizeof(wchar_t)] = {};
    DWORD type = 0;
    DWORD bytes = kFilterBytes;
    const LSTATUS queried =
        RegQueryValueExW(key, kFilterValue, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &bytes);
    // The close comes first in the condition so that short-circuiting can't skip it and leak the
    // key. A value larger than the buffer makes the query fail, so it is ignored rather than
    // applied in part.
    if (RegCloseKey(key) != ERROR_SUCCESS || queried != ERROR_SUCCESS || type != REG_SZ)
        return;
    // The size comes back in bytes and usually counts the terminator, which the registry doesn't
    // guarantee: "ab" stored with its null gives 6 bytes, 3 characters, cut to 2 below.
    std::wstring_view text(buffer, std::min<std::size_t>(bytes / sizeof(wchar_t), std::size(buffer)));
    text = text.substr(0, text.find(L'\0'));
    ApplyLogFilter(text);
}

void Core::StopEverything()
{
    std::vector<std::weak_ptr<Stoppable>> weak;
    {
        const std::scoped_lock fields(m_fieldsMutex);
        // The list is taken out under the lock and worked on outside it, so a stoppable may call
        // back into HostCore or FrameFactory, which take the same mutex, without deadlock.
        weak.swap(m_stoppables);
    }
    std::vector<std::shared_ptr<Stoppable>> stopped;
    for (const auto& entry : weak) {
        if (auto stoppable = entry.lock()) {
            stoppable->StopForShutdown();
            // The strong reference keeps the object alive while HasEnded is polled; it is dropped
            // on return, before the runtime stops.
            stopped.push_back(std::move(stoppable));
        }
    }
    // A camera that has gone silent must not hold the host's shut-down: what hasn't ended by then is aborted with
    // the runtime.
    constexpr auto kPoll = std::chrono::milliseconds(5);
    const auto until = std::chrono::steady_clock::now() + kEndingLimit;
    const auto ended = [&] {
        return std::all_of(stopped.begin(), stopped.end(), [](const auto& stoppable) { return stoppable->HasEnded(); });
    };
    while (!ended() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(kPoll);
    if (!ended())
        ZEBBASE_LOG(3, "Shutting down with requests still under way");
}

void Core::Shutdown()
{
    const std::scoped_lock lock(m_startupMutex);
    if (!m_started.load())
        return;
    {
        // Taking the lock exclusively waits for the admissions still held. It is released before
        // the stopping starts, so a later Admit is refused at once instead of blocking.
        const std::scoped_lock admission(m_admissionMutex);
        m_admitting = false;
    }
    StopEverything();
    zebbase::LogDispatcher::GetInstance()->Shutdown();
    ONVIF::DeviceRegistry::GetInstance()->Shutdown();
    {
        const std::scoped_lock fields(m_fieldsMutex);
        m_frameFactory.reset();
        m_hostCore.Reset();
    }
    m_comManager->Stop();
    if (m_logger) {
        m_logger->ReleaseLogger();
        m_logger = nullptr;
    }
    m_started.store(false);
}

std::string Core::Report() const
{
    zebbase::CharStream<char> objects;
    m_comManager->GetAliveObjectsReport(&objects);
    std::ostringstream out;
    out << "ONVIFOpenCore\r\n============\r\n\r\n"
        << "COM objects\r\n-----------\r\n"
        << objects.str() << "\r\n"
        << "Heap memory consumption\r\n-----------------------\r\n";
    AppendHeapLine(out, "m_defaultHeap:", m_heaps.standard);
    AppendHeapLine(out, "m_segmentHeap:", m_heaps.segment);
    out << "\r\n";
    return out.str();
}

comkit::Ptr<IOpenCore> Core::HostCore() const
{
    const std::scoped_lock fields(m_fieldsMutex);
    return m_hostCore;
}

std::shared_ptr<zebmm::IEncodedFrameFactory> Core::FrameFactory() const
{
    const std::scoped_lock fields(m_fieldsMutex);
    return m_frameFactory;
}

Core::Admission Core::Admit(const std::weak_ptr<Stoppable>& stoppable)
{
    Admission admission;
    std::shared_lock lock(m_admissionMutex);
    if (!m_admitting)
        return admission;
    // Done under the shared lock, so a shut-down can't take the list between the check and the
    // registration. Several admissions may run at once; the fields mutex orders their changes to
    // the list.
    AddStoppable(stoppable);
    admission.m_lock = std::move(lock);
    return admission;
}

void Core::AddStoppable(const std::weak_ptr<Stoppable>& stoppable)
{
    const std::scoped_lock fields(m_fieldsMutex);
    std::erase_if(m_stoppables, [](const auto& weak) { return weak.expired(); });
    // Two weak pointers are the same when neither orders before the other, which compares
    // ownership without locking either object.
    const auto same = [&](const auto& weak) { return !weak.owner_before(stoppable) && !stoppable.owner_before(weak); };
    if (std::none_of(m_stoppables.begin(), m_stoppables.end(), same))
        m_stoppables.push_back(stoppable);
}

bool Core::MayTearDown() const noexcept
{
    return !m_started.load() && comkit::Module::Count() == 0;
}

} // namespace onviftqv
