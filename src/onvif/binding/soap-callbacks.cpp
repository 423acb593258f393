// The functions that the gSOAP runtime expects from generated code, for fault records and headers. The runtime calls
// them on the thread that uses the context.

#include <stdsoap2.h>

#include "onvif/binding/generated/types/element-soap-env-fault.h"
#include "onvif/binding/generated/types/element-soap-env-header.h"
#include "onvif/binding/generated/types/soap-env-code.h"
#include "onvif/binding/generated/types/soap-env-reason.h"
#include "onvif/binding/table-binding.h"

namespace {

using namespace ONVIF;
using namespace ONVIF::TableBinding;

constexpr const char* kFaultTag = "SOAP-ENV:Fault";
constexpr const char* kHeaderTag = "SOAP-ENV:Header";

_SOAP_ENV__Fault* FaultOf(soap* s)
{
    return reinterpret_cast<_SOAP_ENV__Fault*>(s->fault);
}

template <class T>
T* Made(soap* s, int row)
{
    auto* record = static_cast<T*>(soap_malloc(s, sizeof(T)));
    if (record)
        SetDefaults(s, record, row);
    return record;
}

SOAP_ENV__Code* CodeOf(_SOAP_ENV__Fault* fault)
{
    return fault ? fault->Code : nullptr;
}

} // namespace

void soap_fault(soap* s)
{
    if (!s->fault)
        s->fault = reinterpret_cast<SOAP_ENV__Fault*>(Made<_SOAP_ENV__Fault>(s, Row::Fault));
    auto* fault = FaultOf(s);
    if (!fault || s->version != 2)
        return;
    if (!fault->Code)
        fault->Code = Made<SOAP_ENV__Code>(s, Row::Code);
    if (!fault->Reason)
        fault->Reason = Made<SOAP_ENV__Reason>(s, Row::Reason);
}

const char** soap_faultcode(soap* s)
{
    soap_fault(s);
    auto* fault = FaultOf(s);
    if (!fault)
        return nullptr;
    if (s->version == 2)
        return fault->Code ? &fault->Code->Value : nullptr;
    return &fault->faultcode;
}

const char** soap_faultsubcode(soap* s)
{
    soap_fault(s);
    auto* code = CodeOf(FaultOf(s));
    if (!code)
        return soap_faultcode(s);
    if (!code->Subcode)
        code->Subcode = Made<SOAP_ENV__Code>(s, Row::Code);
    return code->Subcode ? &code->Subcode->Value : nullptr;
}

const char** soap_faultstring(soap* s)
{
    soap_fault(s);
    auto* fault = FaultOf(s);
    if (!fault)
        return nullptr;
    if (s->version == 2)
        return fault->Reason ? &fault->Reason->Text : nullptr;
    return &fault->faultstring;
}

// Fault details are not kept.
const char** soap_faultdetail(soap* s)
{
    soap_fault(s);
    return nullptr;
}

const char* soap_fault_subcode(soap* s)
{
    auto* code = CodeOf(FaultOf(s));
    return code && code->Subcode ? code->Subcode->Value : nullptr;
}

const char* soap_fault_string(soap* s)
{
    auto* fault = FaultOf(s);
    if (!fault)
        return nullptr;
    return fault->Reason && fault->Reason->Text ? fault->Reason->Text : fault->faultstring;
}

const char* soap_fault_detail(soap*)
{
    return nullptr;
}

void soap_serializefault(soap*) {}

void soap_serializeheader(soap*) {}

int soap_getfault(soap* s)
{
    auto* fault = ReadStruct(s, kFaultTag, nullptr, nullptr, Row::Fault);
    if (!fault)
        return s->error ? s->error : SOAP_TAG_MISMATCH;
    s->fault = static_cast<SOAP_ENV__Fault*>(fault);
    return SOAP_OK;
}

int soap_putfault(soap* s)
{
    if (!s->fault)
        return SOAP_OK;
    return WriteStruct(s, kFaultTag, -1, s->fault, "", Row::Fault);
}

int soap_getheader(soap* s)
{
    s->part = SOAP_IN_HEADER;
    auto* header = ReadStruct(s, kHeaderTag, nullptr, nullptr, Row::Header);
    s->part = SOAP_END_HEADER;
    if (!header)
        return s->error ? s->error : SOAP_TAG_MISMATCH;
    s->header = static_cast<SOAP_ENV__Header*>(header);
    return SOAP_OK;
}

int soap_putheader(soap* s)
{
    if (!s->header)
        return SOAP_OK;
    s->part = SOAP_IN_HEADER;
    const int error = WriteStruct(s, kHeaderTag, -1, s->header, "", Row::Header);
    s->part = SOAP_END_HEADER;
    return error;
}
