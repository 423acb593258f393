// Turns C++ failures into HRESULTs at the COM boundary, and HRESULTs back into exceptions inside it. Any thread.
#pragma once

#include <windows.h>

#include <new>
#include <stdexcept>
#include <type_traits>
#include <utility>

namespace comkit {

// A failed COM call, carried as an exception until the next guard turns it back into its HRESULT.
class Error : public std::runtime_error {
public:
    explicit Error(HRESULT code) : std::runtime_error("COM call failed"), m_code(code) {}
    HRESULT Code() const noexcept { return m_code; }

private:
    HRESULT m_code;
};

// Throws Error for a failed HRESULT and returns a successful one (S_FALSE included) as it is.
inline HRESULT Check(HRESULT code)
{
    if (FAILED(code))
        throw Error(code);
    return code;
}

// The HRESULT that stands for the exception being handled: its own code for Error, E_OUTOFMEMORY for bad_alloc, E_FAIL
// for everything else. Call it only inside a catch block.
HRESULT CurrentExceptionCode() noexcept;

// Runs the action and gives S_OK, or its own HRESULT when it returns one; an exception becomes its HRESULT.
template <class Action>
HRESULT Guard(Action&& action) noexcept
{
    try {
        if constexpr (std::is_same_v<std::invoke_result_t<Action>, HRESULT>) {
            return action();
        } else {
            action();
            return S_OK;
        }
    } catch (...) {
        return CurrentExceptionCode();
    }
}

// How a value that a getter computes goes into its out-argument. Owning types (Bstr, Ptr, Variant, SafeArray)
// specialise it with their Detach; plain values are copied.
template <class Out, class Value>
void Store(Out* out, Value&& value)
{
    if constexpr (requires { std::forward<Value>(value).DetachTo(out); })
        std::forward<Value>(value).DetachTo(out);
    else
        *out = std::forward<Value>(value);
}

// The shape of every getter: E_POINTER for a null out-argument, which is cleared before anything else runs; the
// action's result is stored into it; an exception becomes its HRESULT and leaves the out-argument cleared.
template <class Out, class Action>
HRESULT Return(Out* out, Action&& action) noexcept
{
    if (!out)
        return E_POINTER;
    *out = Out{};
    return Guard([&] { Store(out, action()); });
}

// Sets the calling thread's error information (source and description) and gives the code, for a method to return.
HRESULT SetErrorInfo(HRESULT code, const wchar_t* source, const wchar_t* description) noexcept;

} // namespace comkit
