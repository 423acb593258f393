#include "onvif/soap/soap-error-category.h"

#include <cstring>

#include "onvif/binding/generated/types/element-soap-env-fault.h"
#include "onvif/binding/generated/types/soap-env-code.h"
#include "onvif/binding/soap-context.h"

namespace ONVIF {

namespace {

struct WordCode {
    const char* word;
    int code;
};

bool Contains(const char* text, const char* word)
{
    return text && std::strstr(text, word);
}

// The first row whose word the text contains, tested in table order.
int FirstMatch(const char* text, std::initializer_list<WordCode> table, int otherwise)
{
    for (const auto& [word, code] : table)
        if (Contains(text, word))
            return code;
    return otherwise;
}

int SenderCode(const char* subcode, const char* detail)
{
    using namespace SoapFault;
    if (!subcode)
        return Sender;
    if (Contains(subcode, "InvalidArgVal")) {
        return FirstMatch(detail,
                          {{"NoProfile", NoProfile},
                           {"PresetExist", PresetExist},
                           {"InvalidPresetName", InvalidPresetName},
                           {"NoPTZProfile", NoPTZProfile},
                           {"PTZNotSupported", PTZNotSupported},
                           {"SpaceNotSupported", SpaceNotSupported}},
                          InvalidArgVal);
    }
    if (Contains(subcode, "InvalidArgs"))
        return Contains(detail, "InvalidSpeed") ? InvalidSpeed : InvalidArgs;
    // "TagMismatch" before "Tag", which it contains.
    return FirstMatch(subcode,
                      {{"NotAuthorized", NotAuthorized},
                       {"UnknownAction", UnknownAction},
                       {"FailedAuthentication", FailedAuthentication},
                       {"TagMismatch", TagMismatch},
                       {"Tag", Tag},
                       {"Namespace", Namespace},
                       {"MissingAttr", MissingAttr},
                       {"OperationProhibited", OperationProhibited},
                       {"ProhibAttr", ProhibAttr},
                       {"WellFormed", WellFormed}},
                      Other);
}

int ReceiverCode(const char* subcode, const char* detail)
{
    using namespace SoapFault;
    if (!subcode)
        return Receiver;
    // Any subcode holding "Action", ActionNotSupported too, reads its second level with the PTZ table.
    if (Contains(subcode, "Action") && detail) {
        return FirstMatch(detail,
                          {{"MovingPTZ", MovingPTZ},
                           {"TooManyPresets", TooManyPresets},
                           {"CannotOverwriteHome", CannotOverwriteHome},
                           {"NoHomePosition", NoHomePosition}},
                          Action);
    }
    return FirstMatch(
        subcode,
        {{"ActionNotSupported", ActionNotSupported}, {"OutofMemory", OutofMemory}, {"CriticalError", CriticalError}},
        Receiver);
}

} // namespace

std::string SoapErrorCategory::message(int value) const
{
    if (value == SoapFault::OK)
        return "SOAP/OK";
    return "SOAP/" + std::to_string(value);
}

const std::error_category& GetSoapErrorCategory()
{
    static const SoapErrorCategory category;
    return category;
}

int MapFaultCodes(const char* value, const char* subcode, const char* detail)
{
    if (!value)
        return SoapFault::Unreadable;
    if (Contains(value, "Sender"))
        return SenderCode(subcode, detail);
    if (Contains(value, "Receiver"))
        return ReceiverCode(subcode, detail);
    return SoapFault::Other;
}

std::error_code MapSoapFault(SoapContext& context, std::string_view body)
{
    int code = SoapFault::Unreadable;
    if (context.BeginEnvelope(body) == SOAP_OK) {
        const _SOAP_ENV__Fault* fault = context.ReadFault();
        if (fault && fault->Code) {
            const SOAP_ENV__Code* first = fault->Code->Subcode;
            const SOAP_ENV__Code* second = first ? first->Subcode : nullptr;
            code = MapFaultCodes(fault->Code->Value, first ? first->Value : nullptr, second ? second->Value : nullptr);
        }
    }
    context.End();
    return MakeSoapError(code);
}

} // namespace ONVIF
