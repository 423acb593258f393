// Starts a request and routes its completion to a member function of an object, or to a function. The callback holds
// the object and the request until the request has ended, so neither needs another owner meanwhile.
#pragma once

#include "zebbase/log/assert.h"
#include "zebbase/req/irequest.h"

#include <functional>
#include <memory>
#include <utility>

namespace zebbase {

template <class Req, class Obj, class Method>
void StartRequest(const std::shared_ptr<Req>& request, const std::shared_ptr<Obj>& smartPtrObj, Method method)
{
    ZEBBASE_ASSERT(smartPtrObj);
    if (!request)
        return;
    request->Start([smartPtrObj, method, request](const std::shared_ptr<IRequest>&) {
        std::invoke(method, *smartPtrObj, request);
    });
}

template <class Req, class Obj, class Method>
void StartRequest(const std::shared_ptr<Req>& request, Obj* ptrObj, Method method)
{
    ZEBBASE_ASSERT(ptrObj);
    if (!request)
        return;
    StartRequest(request, std::static_pointer_cast<Obj>(ptrObj->shared_from_this()), method);
}

// The function gets the request with its own type; an empty function does nothing.
template <class Req>
void StartRequest(const std::shared_ptr<Req>& request, std::function<void(const std::shared_ptr<Req>&)> function)
{
    if (!request)
        return;
    if (!function) {
        request->Start([](const std::shared_ptr<IRequest>&) {});
        return;
    }
    request->Start([function = std::move(function), request](const std::shared_ptr<IRequest>&) { function(request); });
}

} // namespace zebbase
