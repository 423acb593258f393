#include "zebbase/req/thread-pool.h"
#include "zebbase/log/assert.h"
#include "zebbase/log/log-dispatcher.h"
#include "zebbase/req/windows/pool-environment.h"
#include "zebbase/thread/mutex.h"
#include "zebbase/thread/shared-mutex.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <thread>
#include <vector>

namespace zebbase {

namespace pool {

struct Io {
    // The state counts the operations in flight in steps of kOperation; kClosed is set once the socket is closed.
    static constexpr uint32_t kClosed = 1;
    static constexpr uint32_t kOperation = 2;

    PTP_IO object = nullptr;
    std::atomic<uint32_t> state{0};

    // An operation has ended: its completion has returned, or it failed at once. The last one after the close ends
    // the binding, also from the pool object's own callback, which the pool allows.
    static void Ended(Io* io)
    {
        if (io->state.fetch_sub(kOperation) == kClosed + kOperation)
            io->Close();
    }
    void Close()
    {
        CloseThreadpoolIo(object);
        delete this;
    }
};

} // namespace pool

namespace {

// The pool and what shares its life. The lock is taken shared to create pool objects and exclusively to close them.
// Work items and timers belong to the cleanup group, the sockets' I/O objects do not: a binding is closed by its last
// completion, and the pool frees it only once that callback has returned, so a Stop just then would release it again
// with the group's members. Wine does so, and fails an assertion that aborts the process when it is the last one.
struct Pool {
    SharedMutex lock;
    PTP_POOL pool = nullptr;
    PTP_CLEANUP_GROUP group = nullptr;
    TP_CALLBACK_ENVIRON environment{};
    TP_CALLBACK_ENVIRON ioEnvironment{};
    bool running = false;

    Mutex clientsLock;
    std::map<const IPoolClient*, std::weak_ptr<IPoolClient>> clients;
    bool accepting = false;

    std::atomic<int64_t> operations{0};

    // The pool's threads, one handle for each thread that has run a callback, so that Stop can wait for them to end.
    Mutex threadsLock;
    std::vector<HANDLE> threads;
    std::atomic<uint32_t> generation{1}; // changed under threadsLock

    LPFN_CONNECTEX connectEx = nullptr;
    LPFN_DISCONNECTEX disconnectEx = nullptr;
};

Pool& ThePool()
{
    // Never destroyed: no static destructor may run after the DLL is detached.
    static Pool* const pool = new Pool;
    return *pool;
}

template <class Function>
void FetchExtension(SOCKET socket, GUID id, Function& function)
{
    DWORD bytes = 0;
    const int res = WSAIoctl(socket, SIO_GET_EXTENSION_FUNCTION_POINTER, &id, sizeof id, &function, sizeof function,
                             &bytes, nullptr, nullptr);
    ZEBBASE_ASSERT(!res);
}

void StartWinsock(Pool& pool)
{
    WSADATA data;
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0)
        ZEBBASE_FAIL("Failed to initialize WSA system.");
    const SOCKET probe = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    FetchExtension(probe, WSAID_CONNECTEX, pool.connectEx);
    FetchExtension(probe, WSAID_DISCONNECTEX, pool.disconnectEx);
    closesocket(probe);
}

void StartPool(Pool& pool)
{
    const std::unique_lock lock(pool.lock);
    pool.pool = CreateThreadpool(nullptr);
    SetThreadpoolThreadMinimum(pool.pool, ThreadPool::ThreadCount);
    SetThreadpoolThreadMaximum(pool.pool, ThreadPool::ThreadCount);
    InitializeThreadpoolEnvironment(&pool.environment);
    SetThreadpoolCallbackPool(&pool.environment, pool.pool);
    InitializeThreadpoolEnvironment(&pool.ioEnvironment);
    SetThreadpoolCallbackPool(&pool.ioEnvironment, pool.pool);
    pool.group = CreateThreadpoolCleanupGroup();
    SetThreadpoolCallbackCleanupGroup(&pool.environment, pool.group, nullptr);
    pool.running = true;
    const std::scoped_lock clients(pool.clientsLock);
    pool.accepting = true;
}

// The threads of a closed pool end after CloseThreadpool has returned. Under Wine a process that exits while they
// are ending now and then crashes, so Stop lets them end first; a thread that never ends delays it a while only.
void WaitForThreads(Pool& pool)
{
    std::vector<HANDLE> threads;
    {
        const std::scoped_lock lock(pool.threadsLock);
        threads.swap(pool.threads);
        ++pool.generation;
    }
    constexpr DWORD limitMs = 2000;
    if (!threads.empty())
        WaitForMultipleObjects(static_cast<DWORD>(threads.size()), threads.data(), TRUE, limitMs);
    for (const auto thread : threads)
        CloseHandle(thread);
}

void StopPool(Pool& pool)
{
    std::vector<std::shared_ptr<IPoolClient>> clients;
    {
        const std::scoped_lock lock(pool.clientsLock);
        pool.accepting = false;
        for (const auto& [key, weak] : pool.clients)
            if (auto client = weak.lock())
                clients.push_back(std::move(client));
        pool.clients.clear();
    }
    for (const auto& client : clients)
        client->StopForShutdown();
    clients.clear();
    // What the closing aborted still completes, and its handlers may post more; all of it runs here.
    while (pool.operations.load() != 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    {
        // From here on work is posted to the process's default pool. The lock is not held while the callbacks still
        // running finish, since they may post.
        const std::unique_lock lock(pool.lock);
        pool.running = false;
    }
    CloseThreadpoolCleanupGroupMembers(pool.group, FALSE, nullptr);
    CloseThreadpoolCleanupGroup(pool.group);
    CloseThreadpool(pool.pool);
    pool.group = nullptr;
    pool.pool = nullptr;
    WaitForThreads(pool);
}

std::atomic<pool::CompletionTestHook> g_completionTestHook{nullptr};

struct Work {
    std::function<void()> function;
    bool counted;
};

void RunWork(Work* work)
{
    const std::unique_ptr<Work> owned(work);
    const bool counted = work->counted;
    owned->function();
    owned->function = nullptr;
    if (counted)
        pool::EndOperation();
}

VOID CALLBACK WorkCallback(PTP_CALLBACK_INSTANCE, PVOID context, PTP_WORK work)
{
    pool::NoteThread();
    RunWork(static_cast<Work*>(context));
    CloseThreadpoolWork(work);
}

VOID CALLBACK DefaultPoolCallback(PTP_CALLBACK_INSTANCE, PVOID context)
{
    RunWork(static_cast<Work*>(context));
}

VOID CALLBACK IoCompletionCallback(PTP_CALLBACK_INSTANCE, PVOID context, PVOID overlapped, ULONG result,
                                   ULONG_PTR bytes, PTP_IO)
{
    pool::NoteThread();
    auto* target = AsyncIOCallback::FromOverlapped(overlapped);
    {
        // The owner reference, when there is one, keeps the target alive until its completion has returned.
        const auto owner = target->TakeOwner();
        target->IoCallback(result, bytes);
    }
    pool::Io::Ended(static_cast<pool::Io*>(context));
    pool::EndOperation();
    if (const auto hook = g_completionTestHook.load(std::memory_order_relaxed))
        hook();
}

} // namespace

bool ThreadPool::Register(const std::shared_ptr<IPoolClient>& client)
{
    auto& pool = ThePool();
    const std::scoped_lock lock(pool.clientsLock);
    if (!pool.accepting)
        return false;
    pool.clients[client.get()] = client;
    return true;
}

void ThreadPool::Unregister(const IPoolClient* client)
{
    auto& pool = ThePool();
    const std::scoped_lock lock(pool.clientsLock);
    pool.clients.erase(client);
}

bool ThreadPool::IsRunning()
{
    auto& pool = ThePool();
    const std::shared_lock lock(pool.lock);
    return pool.running;
}

void AsyncWorkHandler::Post(std::function<void()> function)
{
    auto& pool = ThePool();
    auto work = std::make_unique<Work>(Work{std::move(function), false});
    {
        const std::shared_lock lock(pool.lock);
        if (pool.running) {
            work->counted = true;
            pool::BeginOperation();
            PTP_WORK item = CreateThreadpoolWork(WorkCallback, work.get(), &pool.environment);
            if (item) {
                work.release();
                SubmitThreadpoolWork(item);
                return;
            }
            pool::EndOperation();
            work->counted = false;
        }
    }
    // After shutdown a late Cancel or Close still ends its request, on the process's default pool.
    if (TrySubmitThreadpoolCallback(DefaultPoolCallback, work.get(), nullptr)) {
        work.release();
        return;
    }
    throw std::system_error(static_cast<int>(GetLastError()), std::system_category(), "TrySubmitThreadpoolCallback");
}

AsyncRuntime::AsyncRuntime()
{
    LogDispatcher::AddInstanceRef();
}

AsyncRuntime::~AsyncRuntime()
{
    LogDispatcher::ReleaseInstanceRef();
}

namespace {

// The pool starts all its threads at once, and Stop waits only for those that have run a callback. So each of them
// runs one work item now, together with the others, which holds it until all have arrived: no thread can take two of
// them, and every thread of the pool is noted. A thread that does not come in time only delays the others a while.
void NoteEveryThread()
{
    const auto arrived = std::make_shared<std::atomic<uint32_t>>(0);
    for (uint32_t i = 0; i < ThreadPool::ThreadCount; ++i)
        AsyncWorkHandler::Post([arrived] {
            ++*arrived;
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
            while (arrived->load() < ThreadPool::ThreadCount && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
}

} // namespace

void AsyncRuntime::Startup()
{
    auto* runtime = Get();
    if (runtime->m_startCount.fetch_add(1) >= 1)
        return;
    StartWinsock(ThePool());
    StartPool(ThePool());
    NoteEveryThread();
}

void AsyncRuntime::Shutdown()
{
    auto* runtime = Get();
    if (runtime->m_startCount.fetch_sub(1) - 1 > 0)
        return;
    StopPool(ThePool());
    if (WSACleanup() != 0)
        WSAGetLastError();
}

static_assert(sizeof(OVERLAPPED) == 32, "AsyncIOCallback holds the record");

namespace pool {

PTP_CALLBACK_ENVIRON Environment()
{
    auto& pool = ThePool();
    const std::shared_lock lock(pool.lock);
    return pool.running ? &pool.environment : nullptr;
}

void NoteThread()
{
    // The generation of the pool in which this thread last ran a callback; no destructor, so it may be thread_local.
    thread_local uint32_t noted = 0;
    auto& pool = ThePool();
    // Every completion comes here, so a thread already noted takes no lock.
    if (noted == pool.generation.load(std::memory_order_acquire))
        return;
    const std::scoped_lock lock(pool.threadsLock);
    if (noted == pool.generation.load(std::memory_order_relaxed))
        return;
    noted = pool.generation.load(std::memory_order_relaxed);
    if (const HANDLE thread = OpenThread(SYNCHRONIZE, FALSE, GetCurrentThreadId()))
        pool.threads.push_back(thread);
}

CompletionTestHook SetCompletionTestHook(CompletionTestHook hook)
{
    return g_completionTestHook.exchange(hook);
}

void BeginOperation()
{
    ThePool().operations.fetch_add(1);
}

void EndOperation()
{
    ThePool().operations.fetch_sub(1);
}

Io* CreateIo(SOCKET socket)
{
    auto& pool = ThePool();
    const std::shared_lock lock(pool.lock);
    if (!pool.running)
        return nullptr;
    auto io = std::make_unique<Io>();
    io->object =
        CreateThreadpoolIo(reinterpret_cast<HANDLE>(socket), IoCompletionCallback, io.get(), &pool.ioEnvironment);
    return io->object ? io.release() : nullptr;
}

void CloseIo(Io* io)
{
    if (io && io->state.fetch_or(Io::kClosed) == 0)
        io->Close();
}

LPFN_CONNECTEX ConnectEx()
{
    return ThePool().connectEx;
}

LPFN_DISCONNECTEX DisconnectEx()
{
    return ThePool().disconnectEx;
}

void StartIoCall(Io* io, AsyncIOCallback& target, int (*issue)(void* context), void* context)
{
    if (!io)
        return PostIoFailure(target, WSAENOTSOCK);
    BeginOperation();
    io->state.fetch_add(Io::kOperation);
    StartThreadpoolIo(io->object);
    const int error = issue(context);
    WSASetLastError(0);
    if (error == 0 || error == WSA_IO_PENDING)
        return;
    CancelThreadpoolIo(io->object);
    Io::Ended(io);
    EndOperation();
    PostIoFailure(target, error);
}

void PostIoFailure(AsyncIOCallback& target, int error)
{
    AsyncWorkHandler::Post(
        [owner = target.TakeOwner(), raw = &target, error] { raw->IoCallback(static_cast<uint32_t>(error), 0); });
}

} // namespace pool

} // namespace zebbase
