#include "onvif/discovery/discovery-messages.h"

#include "onvif/binding/generated/operations/d-bye-op.h"
#include "onvif/binding/generated/operations/d-hello-op.h"
#include "onvif/binding/generated/operations/d-probe-match-op.h"
#include "onvif/binding/generated/operations/d-probe-op.h"
#include "onvif/binding/generated/soap-header.h"

#include <new>

namespace ONVIF {

namespace {

constexpr const char* ProbeAction = "http://schemas.xmlsoap.org/ws/2005/04/discovery/Probe";
constexpr const char* DiscoveryTarget = "urn:schemas-xmlsoap-org:ws:2005:04:discovery";

int WrapperOf(std::uint32_t operation)
{
    return TableBinding::OperationTable[operation].requestType;
}

// Ends reading when it goes out of scope, so that nothing of a datagram outlives its decoding.
class Reading {
public:
    Reading(SoapContext& context, std::string_view datagram) : m_context(context)
    {
        // An empty datagram (a failed read) is no envelope; the context is not handed a null text.
        m_ok = !datagram.empty() && m_context.BeginEnvelope(datagram) == SOAP_OK;
    }
    ~Reading() { m_context.End(); }
    Reading(const Reading&) = delete;
    Reading& operator=(const Reading&) = delete;

    bool Ok() const { return m_ok; }

private:
    SoapContext& m_context;
    bool m_ok = false;
};

// An announcement with everything a record needs; the scopes must have a text.
bool IsComplete(const d__Announcement& announcement)
{
    return announcement.EndpointReference && announcement.EndpointReference->Address && announcement.Types &&
           announcement.Scopes && announcement.Scopes->__item && announcement.XAddrs;
}

DeviceProperties RecordOf(const d__Announcement& announcement, DecodeNotes& notes)
{
    return DeviceProperties(announcement.EndpointReference->Address, announcement.Types, announcement.Scopes->__item,
                            announcement.XAddrs, notes);
}

} // namespace

DiscoveryMessages::DiscoveryMessages() : m_context(TableBinding::DiscoveryNamespaces) {}

std::string DiscoveryMessages::MakeMessageId()
{
    return "uuid:" + zebbase::UUID::Generate().ToString(zebbase::UUID::Plain);
}

std::shared_ptr<const std::string> DiscoveryMessages::EncodeProbe(const std::string& messageId)
{
    _d__Probe probe{};
    probe.Types = "";
    const __d__ProbeOp wrapper{probe};
    _SOAP_ENV__Header header{};
    header.Action = ProbeAction;
    header.MessageID = messageId.c_str();
    header.To = DiscoveryTarget;
    std::string envelope;
    const int error = m_context.WriteEnvelope(&header, Operation::d__ProbeOp, &wrapper, envelope);
    m_context.End();
    if (error != SOAP_OK)
        return nullptr;
    return std::make_shared<const std::string>(std::move(envelope));
}

std::vector<DeviceProperties> DiscoveryMessages::DecodeProbeMatches(std::string_view datagram,
                                                                    std::string_view messageId)
{
    std::vector<DeviceProperties> records;
    const Reading reading(m_context, datagram);
    if (!reading.Ok())
        return records;
    const auto* header = m_context.Header();
    if (!header || !header->RelatesTo || !header->RelatesTo->__item ||
        TrimListSpace(header->RelatesTo->__item) != messageId)
        return records;
    const auto* message =
        static_cast<const __d__ProbeMatchOp*>(m_context.ReadMessage(WrapperOf(Operation::d__ProbeMatchOp)));
    if (!message)
        return records;
    DecodeNotes notes;
    const auto& matches = message->d__ProbeMatches;
    for (int i = 0; i < matches.__sizeProbeMatch; ++i) {
        if (!IsComplete(matches.ProbeMatch[i]))
            continue;
        auto record = RecordOf(matches.ProbeMatch[i], notes);
        if (!record.xaddrs.empty())
            records.push_back(std::move(record));
    }
    return records;
}

HelloBye DiscoveryMessages::DecodeHelloBye(std::string_view datagram)
{
    HelloBye result;
    DecodeNotes notes;
    {
        const Reading reading(m_context, datagram);
        if (!reading.Ok())
            return result;
        if (const auto* hello =
                static_cast<const __d__HelloOp*>(m_context.ReadMessage(WrapperOf(Operation::d__HelloOp)))) {
            result.isHello = true;
            if (IsComplete(hello->d__Hello)) {
                result.record = RecordOf(hello->d__Hello, notes);
                result.valid = !result.record.xaddrs.empty();
            }
            return result;
        }
    }
    // The body is read once; a second reading looks for a Bye.
    const Reading reading(m_context, datagram);
    if (!reading.Ok())
        return result;
    const auto* bye = static_cast<const __d__ByeOp*>(m_context.ReadMessage(WrapperOf(Operation::d__ByeOp)));
    if (!bye || !bye->d__Bye.EndpointReference || !bye->d__Bye.EndpointReference->Address)
        return result;
    const std::string_view address = bye->d__Bye.EndpointReference->Address;
    result.valid = true;
    result.record.uuid = UuidFromEndpointAddress(address);
    result.record.endpointAddress = TrimListSpace(address);
    return result;
}

} // namespace ONVIF
