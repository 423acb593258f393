#include "onvif/http/request-head.h"

#include "onvif/http/credential-bytes.h"
#include "onvif/http/http-digest-auth.h"
#include "zebbase/net/ip-address.h"

namespace ONVIF {

namespace {

constexpr char kMethod[] = "POST";
constexpr char kUserAgent[] = "Ulvex ONVIF Client 2.10.68.697";

std::string HostText(const zebbase::IPAddress& peer)
{
    const std::string address = peer.ToStringA();
    return peer.IsIPv4() ? address : "[" + address + "]";
}

} // namespace

zebbase::NarrowStream BuildRequestHead(const std::wstring& path, const zebbase::IPAddress& peer, HttpDigestAuth& auth,
                                       std::uint64_t bodySize)
{
    zebbase::NarrowStream head;
    head << kMethod << " " << RequestTarget(path) << " HTTP/1.1\r\n";
    head << "Connection: Keep-Alive\r\n";
    head << "Host: " << HostText(peer) << "\r\n";
    if (auth.HasChallenge())
        head << auth.BuildAuthorization(path, kMethod, "");
    head << "Content-Type: application/soap+xml; charset=utf-8\r\n";
    head << "Content-Length: " << std::to_string(bodySize) << "\r\n";
    head << "User-Agent: " << kUserAgent << "\r\n";
    head << "\r\n";
    return head;
}

} // namespace ONVIF
