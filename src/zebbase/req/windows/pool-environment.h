// What the Windows implementations of sockets and timers need of the pool. Windows code only; any thread.
#pragma once

#include <mswsock.h>
#include <windows.h>
#include <winsock2.h>

namespace zebbase::pool {

// The callback environment of the running pool; null while it does not run.
PTP_CALLBACK_ENVIRON Environment();

// Called first in every callback of the pool: remembers the calling thread, which Stop waits for.
void NoteThread();

// Test seam: a hook called last in each socket completion, after the operation has been counted out and so while
// Shutdown may already run, on the pool thread; null in production. Returns the previous hook.
using CompletionTestHook = void (*)();
CompletionTestHook SetCompletionTestHook(CompletionTestHook hook);

// Brackets an operation that will report through the pool (an I/O that was issued, a work item); Shutdown waits
// until none is left.
void BeginOperation();
void EndOperation();

// A socket bound to the pool; its completions reach the AsyncIOCallback of their OVERLAPPED record. The pool object
// may be closed only once no operation issued on it is outstanding: Windows asks for that, and Wine never frees one
// that is closed before its cancelled operations have completed. So the binding counts the operations in flight, and
// it ends with the last completion after the socket was closed, or at CloseIo when none was left.
struct Io;

// Binds a socket; null when the pool does not run.
Io* CreateIo(SOCKET socket);

// Lets go of a binding whose socket is closed, so that nothing is issued on it any more.
void CloseIo(Io* io);

// The Winsock extension functions fetched at start-up.
LPFN_CONNECTEX ConnectEx();
LPFN_DISCONNECTEX DisconnectEx();

} // namespace zebbase::pool

#include "zebbase/req/async-io-callback.h"

#include <type_traits>

namespace zebbase::pool {

// Starts one overlapped operation on a socket bound to the pool (its record prepared by the caller). issue makes the
// Winsock call and returns its error (0, or WSA_IO_PENDING, or a failure). A failure, and a null io (the socket is
// closed: 10038), is reported through IoCallback on a pool thread too, never inside this call. An immediate error
// that the pool still completes must be returned as WSA_IO_PENDING, or IoCallback would run twice: a receive of a
// queued datagram that is too large fails with 10040 and completes with 234 as well.
// The Winsock call comes as a plain function and its context, so that an operation allocates nothing.
void StartIoCall(Io* io, AsyncIOCallback& target, int (*issue)(void* context), void* context);

template <class Issue>
int CallIssue(void* context)
{
    return (*static_cast<Issue*>(context))();
}

template <class Issue>
void StartIo(Io* io, AsyncIOCallback& target, Issue&& issue)
{
    StartIoCall(io, target, &CallIssue<std::remove_reference_t<Issue>>, static_cast<void*>(&issue));
}

// Reports the error through target's IoCallback on a pool thread.
void PostIoFailure(AsyncIOCallback& target, int error);

} // namespace zebbase::pool
