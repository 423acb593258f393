#include "zebbase/net/host.h"

#include "zebbase/platform/text.h"

#include <utility>

namespace zebbase {

bool IsHostName(std::wstring_view text)
{
    if (text.empty() || text.back() == L'.')
        return false;
    for (const auto c : text) {
        const bool letter = (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z');
        const bool digit = c >= L'0' && c <= L'9';
        if (!letter && !digit && c != L'-' && c != L'.')
            return false;
    }
    const auto label = text.substr(text.rfind(L'.') + 1);
    return !(label.front() >= L'0' && label.front() <= L'9');
}

Host::Host(const std::wstring& text)
{
    if (text.empty())
        return;
    m_address = IPAddress(text);
    if (m_address.IsValid()) {
        m_valid = true;
        return;
    }
    if (IsHostName(text)) {
        m_name = text;
        m_valid = true;
    }
}

Host::Host(const IPAddress& address)
{
    if (!address.IsValid())
        return;
    m_address = address;
    m_valid = true;
}

std::wstring Host::ToString() const
{
    if (!m_valid)
        return {};
    return m_name.empty() ? m_address.ToString() : m_name;
}

std::string Host::ToStringA() const
{
    return platform::WideToAnsi(ToString());
}

std::wstring Host::ToUrlString() const
{
    if (m_valid && m_name.empty() && m_address.GetAddressType() == AddressType::IPv6)
        return L"[" + m_address.ToString() + L"]";
    return ToString();
}

void Host::Swap(Host& other) noexcept
{
    std::swap(m_name, other.m_name);
    m_address.Swap(other.m_address);
    std::swap(m_valid, other.m_valid);
}

bool Host::operator==(const Host& other) const
{
    if (m_valid != other.m_valid)
        return false;
    if (!m_valid)
        return true;
    if (m_address.IsValid())
        return m_address == other.m_address;
    return m_name == other.m_name;
}

} // namespace zebbase
