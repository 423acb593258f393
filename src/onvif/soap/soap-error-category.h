// The "SOAP" error category, whose values are the device faults as MapSoapFault reduces them: the fault's code, its
// subcode and the subcode's own subcode, matched by the words they contain. The instance is made on first use, from
// any thread, and never changes.
#pragma once

#include <string>
#include <string_view>
#include <system_error>

namespace ONVIF {

class SoapContext;

namespace SoapFault {
inline constexpr int OK = 0;
inline constexpr int Other = 1; // a code neither Sender nor Receiver, or an unlisted Sender subcode
inline constexpr int InvalidArgVal = 2;
inline constexpr int ActionNotSupported = 2;
inline constexpr int NoProfile = 3;
inline constexpr int PresetExist = 4;
inline constexpr int InvalidPresetName = 5;
inline constexpr int NoPTZProfile = 6;
inline constexpr int PTZNotSupported = 7;
inline constexpr int SpaceNotSupported = 8;
inline constexpr int InvalidArgs = 9;
inline constexpr int InvalidSpeed = 10;
inline constexpr int NotAuthorized = 11;
inline constexpr int UnknownAction = 12;
inline constexpr int FailedAuthentication = 13;
inline constexpr int Tag = 14;
inline constexpr int Namespace = 15;
inline constexpr int MissingAttr = 16;
inline constexpr int OperationProhibited = 17;
inline constexpr int ProhibAttr = 18;
inline constexpr int WellFormed = 19;
inline constexpr int TagMismatch = 20;
inline constexpr int Receiver = 21; // a Receiver fault without a listed subcode
inline constexpr int Action = 22;   // a Receiver subcode holding "Action", with an unlisted second level
inline constexpr int MovingPTZ = 23;
inline constexpr int TooManyPresets = 24;
inline constexpr int CannotOverwriteHome = 25;
inline constexpr int NoHomePosition = 26;
inline constexpr int OutofMemory = 28;
inline constexpr int CriticalError = 29;
inline constexpr int Sender = 30;     // a Sender fault without subcode
inline constexpr int Unreadable = 44; // no readable SOAP 1.2 fault
} // namespace SoapFault

class SoapErrorCategory : public std::error_category {
public:
    const char* name() const noexcept override { return "SOAP"; }
    std::string message(int value) const override;
};

const std::error_category& GetSoapErrorCategory();

inline std::error_code MakeSoapError(int value)
{
    return {value, GetSoapErrorCategory()};
}

// Reads the body as a SOAP 1.2 envelope with a fault and reduces the fault to a "SOAP" code; anything unreadable
// gives Unreadable. Uses the context, which the caller owns, and ends it.
std::error_code MapSoapFault(SoapContext& context, std::string_view body);

// The reduction itself: the code's value, the first subcode's value and the second level's value, each null when
// absent.
int MapFaultCodes(const char* value, const char* subcode, const char* detail);

} // namespace ONVIF
