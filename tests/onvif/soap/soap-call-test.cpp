#include "onvif/soap/device-calls.h"

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "onvif/binding/generated/operations/tds-get-device-information.h"
#include "onvif/binding/generated/operations/tptz-continuous-move.h"
#include "onvif/soap/onvif-error-category.h"
#include "onvif/soap/soap-error-category.h"
#include "support/recording-sink.h"
#include "support/scripted-peer.h"
#include "zebbase/req/runtime-fixture.h"

namespace ONVIF {
namespace {

using test::Scenario;
using test::ScriptedPeer;
using DeviceInformation = SOAPTransactionRequestWrapper<_tds__GetDeviceInformationResponse>;

std::string Http(const std::string& status, const std::string& body)
{
    return "HTTP/1.1 " + status +
           "\r\nContent-Type: application/soap+xml\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" +
           body;
}

std::string Envelope(const std::string& body)
{
    return "<?xml version=\"1.0\"?><e:Envelope xmlns:e=\"http://www.w3.org/2003/05/soap-envelope\" "
           "xmlns:d=\"http://www.onvif.org/ver10/device/wsdl\" xmlns:ter=\"http://www.onvif.org/ver10/error\">"
           "<e:Body>" +
           body + "</e:Body></e:Envelope>";
}

const std::string kInformation =
    Http("200 OK", Envelope("<d:GetDeviceInformationResponse><d:Manufacturer>Maker</d:Manufacturer><d:Model>M</d:Model>"
                            "<d:FirmwareVersion>1</d:FirmwareVersion><d:SerialNumber>S</d:SerialNumber>"
                            "<d:HardwareId>H</d:HardwareId></d:GetDeviceInformationResponse>"));
const std::string kNotAuthorized =
    Http("400 Bad Request",
         Envelope("<e:Fault><e:Code><e:Value>e:Sender</e:Value><e:Subcode><e:Value>ter:NotAuthorized</e:Value>"
                  "</e:Subcode></e:Code><e:Reason><e:Text xml:lang=\"en\">no</e:Text></e:Reason></e:Fault>"));
constexpr char kRequestEnd[] = "</SOAP-ENV:Envelope>";
constexpr char kToken[] = "<wsse:UsernameToken>";

class SoapCallTest : public test::RuntimeTest {
protected:
    static std::shared_ptr<TransactionManager> Manager(std::uint16_t port)
    {
        TransportSettings settings;
        settings.makeTcp = [](const zebbase::EndPoint& remote) { return zebbase::ITCPConnection::Create(remote); };
        settings.responseTime = zebbase::Time::FromSeconds(2);
        return std::make_shared<TransactionManager>(
            zebbase::URL::Parse("http://admin:pw@127.0.0.1:" + std::to_string(port) + "/onvif/device_service"),
            std::move(settings));
    }

    std::shared_ptr<DeviceInformation> Call(const std::shared_ptr<TransactionManager>& tam)
    {
        return MakeCall<_tds__GetDeviceInformationResponse>(tam, Service::Device, Operation::tds__GetDeviceInformation,
                                                            m_wrapper);
    }

    template <class Request>
    static void Run(const std::shared_ptr<Request>& call)
    {
        call->Start([](const std::shared_ptr<zebbase::IRequest>&) {});
        call->Wait();
    }

    _tds__GetDeviceInformation m_request{};
    __tds__GetDeviceInformation m_wrapper{&m_request};
};

TEST_F(SoapCallTest, ReadsTheResponseOfAPlainEnvelope)
{
    ScriptedPeer peer(Scenario().Accept().Expect(kRequestEnd).Send(kInformation));
    const auto tam = Manager(peer.Port());
    const auto call = Call(tam);
    Run(call);
    ASSERT_EQ(call->GetStatus(), zebbase::Status::Succeeded) << call->GetError().message();
    ASSERT_NE(call->GetResult(), nullptr);
    EXPECT_STREQ(call->GetResult()->Manufacturer, "Maker");
    EXPECT_EQ(peer.Finish(), "");
    const std::string sent = peer.Received(0);
    EXPECT_NE(sent.find("<wsa5:To>http://127.0.0.1:" + std::to_string(peer.Port()) + "/onvif/device_service</wsa5:To>"),
              std::string::npos);
    EXPECT_EQ(sent.find(kToken), std::string::npos);
    EXPECT_EQ(sent.find("pw"), std::string::npos) << "no credential goes out in the clear";
}

TEST_F(SoapCallTest, SwitchesTheDeviceToWsSecurityAfterAnAuthenticationFault)
{
    ScriptedPeer peer(Scenario()
                          .Accept()
                          .Expect(kRequestEnd)
                          .Send(kNotAuthorized)
                          .Expect(kToken)
                          .Expect(kRequestEnd)
                          .Send(kInformation)
                          .Expect(kToken)
                          .Expect(kRequestEnd)
                          .Send(kNotAuthorized));
    const auto tam = Manager(peer.Port());
    const auto first = Call(tam);
    Run(first);
    EXPECT_EQ(first->GetStatus(), zebbase::Status::Succeeded) << first->GetError().message();
    EXPECT_EQ(tam->GetCredentialMode(), CredentialMode::WsSecurity);

    // The device is addressed with the token from now on; refused again, the call ends, without a third post.
    const auto second = Call(tam);
    Run(second);
    EXPECT_EQ(second->GetError(), MakeSoapError(SoapFault::NotAuthorized));
    EXPECT_EQ(second->GetError(), make_error_condition(Error::Disconnected));
    EXPECT_EQ(second->GetResult(), nullptr);
    EXPECT_EQ(peer.Finish(), "");
}

TEST_F(SoapCallTest, PassesADeviceThatDemandsDigestAndWsSecurityBoth)
{
    const std::string challenge = "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Digest realm=\"cam\", nonce=\"n\", "
                                  "qop=\"auth\"\r\nContent-Length: 0\r\n\r\n";
    ScriptedPeer peer(Scenario()
                          .Accept()
                          .Expect(kRequestEnd)
                          .Send(challenge)
                          .Expect("Authorization: Digest ")
                          .Expect(kRequestEnd)
                          .Send(kNotAuthorized)
                          .Expect("Authorization: Digest ")
                          .Expect(kToken)
                          .Expect(kRequestEnd)
                          .Send(kInformation));
    const auto tam = Manager(peer.Port());
    const auto call = Call(tam);
    Run(call);
    EXPECT_EQ(call->GetStatus(), zebbase::Status::Succeeded) << call->GetError().message();
    EXPECT_EQ(peer.Finish(), "");
}

TEST_F(SoapCallTest, CancelsACallInFlightAndTheNextOneWorks)
{
    ScriptedPeer peer(
        Scenario().Accept().Expect(kRequestEnd).StallUntilClosed().Accept().Expect(kRequestEnd).Send(kInformation));
    const auto tam = Manager(peer.Port());
    const auto cancelled = Call(tam);
    cancelled->Start([](const std::shared_ptr<zebbase::IRequest>&) {});
    std::this_thread::sleep_for(std::chrono::milliseconds(500)); // time to reach the device, which then keeps silent
    cancelled->Cancel();
    cancelled->Wait();
    EXPECT_EQ(cancelled->GetStatus(), zebbase::Status::Cancelled) << cancelled->GetError().message();
    EXPECT_EQ(cancelled->GetResult(), nullptr);
    const auto next = Call(tam);
    Run(next);
    EXPECT_EQ(next->GetStatus(), zebbase::Status::Succeeded) << next->GetError().message();
    EXPECT_EQ(peer.Finish(), "");
}

TEST_F(SoapCallTest, GivesUpWaitingForABusyConnectionAfterTheLongestRun)
{
    ScriptedPeer peer(Scenario().Accept().Expect(kRequestEnd).Stall(3).Send(kInformation));
    TransportSettings settings;
    settings.makeTcp = [](const zebbase::EndPoint& remote) { return zebbase::ITCPConnection::Create(remote); };
    settings.responseTime = zebbase::Time::FromSeconds(2);
    settings.longestRun = zebbase::Time::FromSeconds(1);
    const auto tam = std::make_shared<TransactionManager>(
        zebbase::URL::Parse("http://127.0.0.1:" + std::to_string(peer.Port()) + "/onvif/device_service"),
        std::move(settings));
    CallOptions slow;
    slow.timeout = zebbase::Time::FromSeconds(10); // its own answer may take that long
    const auto holding = MakeCall<_tds__GetDeviceInformationResponse>(
        tam, Service::Device, Operation::tds__GetDeviceInformation, m_wrapper, slow);
    holding->Start([](const std::shared_ptr<zebbase::IRequest>&) {});
    const auto waiting = Call(tam);
    Run(waiting);
    EXPECT_EQ(waiting->GetError(), std::make_error_code(std::errc::timed_out));
    EXPECT_EQ(holding->GetStatus(), zebbase::Status::Running) << "the connection is still lent";
    holding->Wait();
    EXPECT_EQ(holding->GetStatus(), zebbase::Status::Succeeded) << holding->GetError().message();
    EXPECT_EQ(peer.Finish(), "");
}

TEST_F(SoapCallTest, AWrongPasswordEndsAfterBoundedRequestsAndNoLogLineHoldsIt)
{
    zebbase::test::InstalledDispatcher log; // delivers at once, on the thread that logs
    for (auto* scope = zebbase::LoggerInfo::FirstStatic(); scope; scope = scope->NextStatic())
        scope->level = 0;
    const std::string challenge = "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Digest realm=\"cam\", nonce=\"n\", "
                                  "qop=\"auth\"\r\nContent-Length: 0\r\n\r\n";
    // Digest is refused twice, then the WS-Security envelope twice: the device answers nothing else.
    ScriptedPeer peer(Scenario()
                          .Accept()
                          .Expect(kRequestEnd)
                          .Send(challenge)
                          .Expect("Authorization: Digest ")
                          .Expect(kRequestEnd)
                          .Send(kNotAuthorized)
                          .Expect(kToken)
                          .Expect(kRequestEnd)
                          .Send(kNotAuthorized));
    constexpr char password[] = "Secr3tPassw0rd";
    TransportSettings settings;
    settings.makeTcp = [](const zebbase::EndPoint& remote) { return zebbase::ITCPConnection::Create(remote); };
    settings.responseTime = zebbase::Time::FromSeconds(2);
    const auto tam = std::make_shared<TransactionManager>(
        zebbase::URL::Parse("http://admin:" + std::string(password) + "@127.0.0.1:" + std::to_string(peer.Port()) +
                            "/onvif/device_service"),
        std::move(settings));
    const auto call = Call(tam);
    Run(call);
    EXPECT_EQ(call->GetError(), make_error_condition(Error::Disconnected)) << call->GetError().message();
    EXPECT_EQ(peer.Finish(), "") << "one request more than the scenario's";

    const std::string secrets[] = {password, "U2VjcjN0UGFzc3cwcmQ", "YWRtaW46U2VjcjN0UGFzc3cwcmQ"};
    ASSERT_GT(log.recording->Count(), 0u) << "the transport logged nothing at level 0";
    for (const auto& record : log.recording->Records())
        for (const auto& secret : secrets)
            EXPECT_EQ(record.text.find(secret), std::string::npos) << record.text;
}

TEST_F(SoapCallTest, EndsCallsOfADisconnectedDevice)
{
    ScriptedPeer peer(Scenario().Accept().Expect(kRequestEnd).StallUntilClosed());
    const auto tam = Manager(peer.Port());
    const auto running = Call(tam);
    const auto unstarted = Call(tam);
    running->Start([](const std::shared_ptr<zebbase::IRequest>&) {});
    // Waiting, connecting or waiting for the answer: wherever the call is, the disconnect ends it alike.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    tam->Disconnect();
    running->Wait();
    EXPECT_EQ(running->GetError(), make_error_code(Error::Disconnected));
    Run(unstarted);
    EXPECT_EQ(unstarted->GetError(), make_error_code(Error::Disconnected));
    const auto late = Call(tam);
    Run(late);
    EXPECT_EQ(late->GetError(), make_error_code(Error::Disconnected));
}

TEST_F(SoapCallTest, DropsContinuousMovesOvertakenByNewerOnes)
{
    ScriptedPeer peer(Scenario()
                          .Accept()
                          .Expect(kRequestEnd)
                          .Send(Http("200 OK", Envelope("<p:ContinuousMoveResponse "
                                                        "xmlns:p=\"http://www.onvif.org/ver20/ptz/wsdl\"/>")))
                          .Expect("<tptz:ProfileToken>last</tptz:ProfileToken>")
                          .Expect(kRequestEnd)
                          .Send(Http("200 OK", Envelope("<p:ContinuousMoveResponse "
                                                        "xmlns:p=\"http://www.onvif.org/ver20/ptz/wsdl\"/>"))));
    const auto tam = Manager(peer.Port());
    tam->SetServiceAddress(Service::PTZ, tam->GetServiceAddress(Service::Device));
    const char* tokens[] = {"first", "middle", "last"};
    std::vector<_tptz__ContinuousMove> moves(3);
    std::vector<__tptz__ContinuousMove> wrappers(3);
    std::vector<std::shared_ptr<SOAPTransactionRequestWrapper<_tptz__ContinuousMoveResponse>>> calls;
    CallOptions options;
    options.continuousMove = true;
    for (int i = 0; i < 3; ++i) {
        moves[i].ProfileToken = tokens[i];
        wrappers[i].tptz__ContinuousMove = &moves[i];
        calls.push_back(MakeCall<_tptz__ContinuousMoveResponse>(tam, Service::PTZ, Operation::tptz__ContinuousMove,
                                                                wrappers[i], options));
    }
    for (const auto& call : calls)
        Run(call);
    EXPECT_EQ(calls[0]->GetStatus(), zebbase::Status::Succeeded) << calls[0]->GetError().message();
    EXPECT_EQ(calls[1]->GetError(), make_error_code(Error::Skipped));
    EXPECT_EQ(calls[2]->GetStatus(), zebbase::Status::Succeeded) << calls[2]->GetError().message();
    EXPECT_EQ(peer.Finish(), "");
}

TEST_F(SoapCallTest, ABurstOfContinuousMovesLeavesTheFirstAndTheLastToReachTheDevice)
{
    const std::string moved =
        Http("200 OK", Envelope("<p:ContinuousMoveResponse xmlns:p=\"http://www.onvif.org/ver20/ptz/wsdl\"/>"));
    ScriptedPeer peer(Scenario()
                          .Accept()
                          .Expect(kRequestEnd)
                          .Stall(1)
                          .Send(moved)
                          .Expect("<tptz:ProfileToken>last</tptz:ProfileToken>")
                          .Expect(kRequestEnd)
                          .Send(moved));
    const auto tam = Manager(peer.Port());
    tam->SetServiceAddress(Service::PTZ, tam->GetServiceAddress(Service::Device));
    using Move = CallOfRequest<_tptz__ContinuousMove>;
    const auto move = [&tam](const char* token) {
        _tptz__ContinuousMove request{};
        request.ProfileToken = token;
        const auto call = CreateRequest(tam, request);
        call->Start([](const std::shared_ptr<zebbase::IRequest>&) {});
        return call;
    };
    const auto first = move("first");
    std::mutex mutex;
    std::vector<std::shared_ptr<Move>> burst;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 10; ++i) {
                auto call = move("burst");
                const std::scoped_lock lock(mutex);
                burst.push_back(std::move(call));
            }
        });
    for (auto& thread : threads)
        thread.join();
    const auto last = move("last");
    for (const auto& call : burst) {
        call->Wait();
        EXPECT_EQ(call->GetError(), make_error_code(Error::Skipped));
    }
    first->Wait();
    last->Wait();
    EXPECT_EQ(first->GetStatus(), zebbase::Status::Succeeded) << first->GetError().message();
    EXPECT_EQ(last->GetStatus(), zebbase::Status::Succeeded) << last->GetError().message();
    EXPECT_EQ(peer.Finish(), "");
}

TEST_F(SoapCallTest, GivesEachServiceItsOwnConnectionWhenTheirEndpointsDiffer)
{
    ScriptedPeer device(Scenario().Accept().Expect(kRequestEnd).Send(kInformation));
    ScriptedPeer events(Scenario().Accept().Expect(kRequestEnd).Send(kInformation));
    ScriptedPeer media(Scenario().Accept().Expect(kRequestEnd).Send(kInformation));
    const auto tam = Manager(device.Port());
    const auto at = [](const ScriptedPeer& peer, const char* path) {
        return zebbase::URL::Parse("http://127.0.0.1:" + std::to_string(peer.Port()) + path);
    };
    tam->SetServiceAddress(Service::Event, at(events, "/onvif/events"));
    tam->SetServiceAddress(Service::Media, at(media, "/onvif/media"));
    tam->CompleteServiceAddrs();
    ASSERT_TRUE(tam->EndpointsDiffer());
    for (const ServiceType kind : {Service::Device, Service::Event, Service::Media}) {
        const auto call =
            MakeCall<_tds__GetDeviceInformationResponse>(tam, kind, Operation::tds__GetDeviceInformation, m_wrapper);
        Run(call);
        EXPECT_EQ(call->GetStatus(), zebbase::Status::Succeeded) << kind << " " << call->GetError().message();
    }
    EXPECT_EQ(device.Finish(), "");
    EXPECT_EQ(events.Finish(), "") << "the Event connection moved to the Event service";
    EXPECT_EQ(media.Finish(), "");
    EXPECT_NE(media.Received(0).find("POST /onvif/media HTTP/1.1"), std::string::npos);
}

TEST_F(SoapCallTest, SendsACallToAnEndpointOverTheEventConnection)
{
    const auto tam = Manager(ScriptedPeer::UnusedPort());
    const auto pullPoint =
        std::make_shared<SOAPTransactionRequest>(tam, zebbase::URL::Parse("http://127.0.0.1:1/pull"), Service::Device);
    EXPECT_EQ(pullPoint->GetServiceType(), Service::Event);
    EXPECT_EQ(std::make_shared<SOAPTransactionRequest>(tam, zebbase::URL(), Service::PTZ)->GetServiceType(),
              Service::Device);
    EXPECT_EQ(std::make_shared<SOAPTransactionRequest>(tam, zebbase::URL(), Service::Event)->GetServiceType(),
              Service::Event);
    // A kind without an address fails at once.
    const auto call = MakeCall<_tds__GetDeviceInformationResponse>(tam, Service::Analytics,
                                                                   Operation::tds__GetDeviceInformation, m_wrapper);
    Run(call);
    EXPECT_EQ(call->GetError(), zebbase::MakeError(zebbase::ErrorCode::RequestFailed));
}

} // namespace
} // namespace ONVIF
