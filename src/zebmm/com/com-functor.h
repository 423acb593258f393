// A deferred call of an object's event: it holds a counted reference to the object, so that a pending event keeps its
// object alive, and its arguments by value, and runs once on the object's own thread. An object that is already in
// its final release when the call is made is not revived: the call holds nothing and is dropped. Made on any thread;
// run and destroyed by the thread that delivers it, with no lock of the COM layer held.
#pragma once

#include <memory>
#include <utility>

#include "comkit/object.h"

namespace zebmm::com {

class ComFunctorBase {
public:
    virtual ~ComFunctorBase() = default;
    virtual void Invoke() = 0;
};

using ComFunctorPtr = std::unique_ptr<ComFunctorBase>;

template <class T, class Call>
class ComMemFunHandler final : public ComFunctorBase {
public:
    ComMemFunHandler(T* object, Call call) : m_object(comkit::Weak<T>(object).Lock()), m_call(std::move(call)) {}

    void Invoke() override
    {
        if (m_object)
            m_call(*m_object.Get());
    }

private:
    comkit::Strong<T> m_object;
    Call m_call;
};

// The call `call(object)` later: `call` captures copies of the event's arguments in owning types.
template <class T, class Call>
ComFunctorPtr MakeEvent(T* object, Call call)
{
    return std::make_unique<ComMemFunHandler<T, Call>>(object, std::move(call));
}

} // namespace zebmm::com
