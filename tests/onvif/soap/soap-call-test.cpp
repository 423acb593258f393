#include "onvif/soap/soap-transaction-request-wrapper.h"

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "onvif/binding/generated/operations/tds-get-device-information.h"
#include "onvif/binding/generated/operations/tptz-continuous-move.h"
#include "onvif/soap/onvif-error-category.h"
#include "onvif/soap/soap-error-category.h"
#include "support/scripted-peer.h"
#include "zebbase/req/thread-pool.h"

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

class SoapCallTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        zebbase::AsyncRuntime::AddInstanceRef();
        zebbase::AsyncRuntime::Startup();
    }
    void TearDown() override
    {
        zebbase::AsyncRuntime::Shutdown();
        zebbase::AsyncRuntime::ReleaseInstanceRef();
    }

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
