// Fires one event of the host's dispatch interfaces on every sink of a connection point: DISPID id, the sender and
// at most one value, the arguments in reverse order as IDispatch::Invoke expects them. Runs on the object's own
// thread.
#pragma once

#include <optional>

#include "comkit/connection-point.h"
#include "comkit/variant.h"

namespace onviftqv {

inline HRESULT FireEvent(const comkit::ConnectionPoint<IDispatch>& point, IDispatch* sender,
                         const std::optional<VARIANT>& value, DISPID id = 1)
{
    return point.Fire([&](IDispatch* sink) {
        VARIANT args[2];
        UINT count = 0;
        if (value)
            args[count++] = *value;
        VariantInit(&args[count]);
        args[count].vt = VT_DISPATCH;
        args[count].pdispVal = sender;
        ++count;
        DISPPARAMS params{args, nullptr, count, 0};
        comkit::Variant result;
        return sink->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, result.Put(), nullptr,
                            nullptr);
    });
}

} // namespace onviftqv
