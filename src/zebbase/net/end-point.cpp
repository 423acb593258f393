#include "zebbase/net/end-point.h"

namespace zebbase {

std::string EndPoint::ToStringA() const
{
    const auto address = m_ip.ToStringA();
    const auto port = ":" + std::to_string(m_port);
    return m_ip.GetAddressType() == AddressType::IPv6 ? "[" + address + "]" + port : address + port;
}

} // namespace zebbase
