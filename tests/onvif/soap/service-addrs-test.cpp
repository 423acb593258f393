#include "onvif/soap/service-addrs.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "zebbase/log/log-dispatcher.h"
#include "zebbase/text/unicode.h"

namespace ONVIF {
namespace {

class Recorder : public zebbase::ILogger {
public:
    explicit Recorder(std::vector<std::string>& texts) : m_texts(texts) {}
    void Log(const zebbase::LogEntry& entry) override
    {
        m_texts.push_back(std::to_string(entry.level) + " " + entry.Text());
    }

private:
    std::vector<std::string>& m_texts;
};

class ServiceAddrsTest : public testing::Test {
protected:
    ServiceAddrsTest() { zebbase::LogDispatcher::AddInstanceRef(); }
    ~ServiceAddrsTest() override { zebbase::LogDispatcher::ReleaseInstanceRef(); }
    void SetUp() override { zebbase::LogDispatcher::GetInstance()->AddLogger(std::make_unique<Recorder>(m_texts)); }

    std::string Text(ServiceType type) const { return zebbase::WideToUtf8(m_addrs.GetAddress(type).GetText()); }

    std::vector<std::string> m_texts;
    ServiceAddrs m_addrs{zebbase::URL::Parse("http://203.0.113.5:8080/onvif/device_service")};
};

TEST_F(ServiceAddrsTest, MovesEveryAddressBehindOneTranslatedEndpointToTheDeviceUrls)
{
    m_addrs.SetAddress(Service::Device, zebbase::URL::Parse("http://192.168.1.10/onvif/device_service"));
    m_addrs.SetAddress(Service::Media, zebbase::URL::Parse("http://192.168.1.10:80/onvif/media"));
    m_addrs.SetAddress(Service::PTZ, zebbase::URL::Parse("http://192.168.1.10/onvif/ptz?x=1"));
    m_addrs.SetComplete();
    EXPECT_TRUE(m_addrs.NatDetected());
    EXPECT_FALSE(m_addrs.EndpointsDiffer());
    EXPECT_EQ(Text(Service::Device), "http://203.0.113.5:8080/onvif/device_service");
    EXPECT_EQ(Text(Service::Media), "http://203.0.113.5:8080/onvif/media");
    EXPECT_EQ(Text(Service::PTZ), "http://203.0.113.5:8080/onvif/ptz?x=1");
    EXPECT_TRUE(Text(Service::Analytics).empty()) << "an address that isn't set stays empty";
    ASSERT_EQ(m_texts.size(), 6u);
    EXPECT_EQ(m_texts[0], "2 Different host in http://203.0.113.5/onvif/device_service than in device service URL "
                          "http://203.0.113.5/onvif/device_service probably due to NAT, patching to  "
                          "http://203.0.113.5:8080/onvif/device_service");
    EXPECT_EQ(m_texts[3], "2 Different port in http://203.0.113.5:8080/onvif/media than in device service URL "
                          "http://203.0.113.5:8080/onvif/device_service probably due to NAT, patching to  "
                          "http://203.0.113.5:8080/onvif/device_service");
}

TEST_F(ServiceAddrsTest, LeavesAddressesOnTheDeviceEndpointAlone)
{
    m_addrs.SetAddress(Service::Event, zebbase::URL::Parse("http://203.0.113.5:8080/onvif/events"));
    m_addrs.SetAddress(Service::Imaging, zebbase::URL::Parse("no url at all"));
    m_addrs.SetComplete();
    EXPECT_FALSE(m_addrs.NatDetected());
    EXPECT_FALSE(m_addrs.EndpointsDiffer());
    EXPECT_EQ(Text(Service::Event), "http://203.0.113.5:8080/onvif/events");
    EXPECT_TRUE(Text(Service::Imaging).empty());
    EXPECT_TRUE(m_texts.empty());
}

TEST_F(ServiceAddrsTest, RewritesNothingWhenServicesDifferInHostOrPort)
{
    const struct {
        const char* media;
        const char* ptz;
    } cases[] = {
        {"http://203.0.113.5:8081/onvif/media", "http://203.0.113.5:8080/onvif/ptz"},
        {"http://203.0.113.5:8080/onvif/media", "http://203.0.113.6:8080/onvif/ptz"},
    };
    for (const auto& [media, ptz] : cases) {
        m_texts.clear();
        ServiceAddrs addrs(zebbase::URL::Parse("http://203.0.113.5:8080/onvif/device_service"));
        addrs.SetAddress(Service::Media, zebbase::URL::Parse(media));
        addrs.SetAddress(Service::PTZ, zebbase::URL::Parse(ptz));
        addrs.SetComplete();
        EXPECT_TRUE(addrs.EndpointsDiffer()) << media;
        EXPECT_FALSE(addrs.NatDetected()) << media;
        EXPECT_EQ(zebbase::WideToUtf8(addrs.GetAddress(Service::Media).GetText()), media);
        ASSERT_EQ(m_texts.size(), 1u);
        EXPECT_NE(m_texts[0].find("Different ports and/or hosts used in different service addresses "
                                  "http://203.0.113.5:8080/onvif/device_service and "),
                  std::string::npos);
    }
    EXPECT_STREQ(ServiceName(Service::DeviceIO), "DeviceIO");
    EXPECT_EQ(ServiceName(Service::Count), nullptr);
}

} // namespace
} // namespace ONVIF
