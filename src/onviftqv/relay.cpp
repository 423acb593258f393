#include "onviftqv/relay.h"

#include "comkit/bstr.h"
#include "onvif/device/device.h"
#include "onvif/reqs/set-relay-request.h"
#include "onviftqv/device-connection.h"

namespace onviftqv {

Relay::Relay(std::shared_ptr<DeviceProxyInternal> connection, std::string token)
    : m_devProxy(std::move(connection)), m_token(std::move(token))
{}

Relay::~Relay()
{
    m_events.Clear();
}

HRESULT Relay::GetState(VARIANT_BOOL* result)
{
    return comkit::Return(result, [] { return VARIANT_FALSE; });
}

HRESULT Relay::SetState(VARIANT_BOOL state)
{
    const auto device = m_devProxy ? m_devProxy->GetDevice() : nullptr;
    if (!device)
        return E_UNEXPECTED;
    return comkit::Guard([&] {
        // ONVIF's logical state: active for on, inactive for off.
        device->CreateSetRelayRequest(m_token, state == VARIANT_FALSE)
            ->Start([](const std::shared_ptr<zebbase::IRequest>&) {});
    });
}

HRESULT Relay::get_Name(BSTR* result)
{
    return comkit::Return(result, [&] { return comkit::Bstr::FromUtf8("Relay " + m_token); });
}

HRESULT Relay::get_Enabled(VARIANT_BOOL* result)
{
    return comkit::Return(result, [] { return VARIANT_TRUE; });
}

const comkit::DispatchTable<Relay>& Relay::Table(comkit::For<IRelay>)
{
    using D = Relay;
    static constexpr comkit::DispatchName names[] = {{L"GetState", 1}, {L"pState", 0},  {L"SetState", 2},
                                                     {L"State", 0},    {L"Name", 3},    {L"pValue", 0},
                                                     {L"get_Name", 3}, {L"Enabled", 4}, {L"get_Enabled", 4}};
    static constexpr comkit::DispatchMember<D> members[] = {
        comkit::Member<D, 1, &D::GetState>(), comkit::Member<D, 2, &D::SetState>(),
        comkit::Member<D, 3, &D::get_Name>(), comkit::Member<D, 4, &D::get_Enabled>()};
    static constexpr comkit::DispatchTable<D> table{names, members};
    return table;
}

} // namespace onviftqv
