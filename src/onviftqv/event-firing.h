// Fires one event of the host's dispatch interfaces on every sink of a connection point: DISPID 1, the sender and one
// value, the arguments in reverse order as IDispatch::Invoke expects them. Runs on the object's own thread.
#pragma once

#include "comkit/connection-point.h"
#include "comkit/variant.h"

namespace onviftqv {

inline HRESULT FireEvent(const comkit::ConnectionPoint<IDispatch>& point, IDispatch* sender, const VARIANT& value)
{
    return point.Fire([&](IDispatch* sink) {
        VARIANT args[2];
        args[0] = value;
        VariantInit(&args[1]);
        args[1].vt = VT_DISPATCH;
        args[1].pdispVal = sender;
        DISPPARAMS params{args, nullptr, 2, 0};
        comkit::Variant result;
        return sink->Invoke(1, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, result.Put(), nullptr, nullptr);
    });
}

} // namespace onviftqv
