#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "onvif/soap/service-addrs.h"
#include "support/recording-sink.h"
#include "zebbase/text/unicode.h"

namespace ONVIF {
namespace {

class ServiceAddrsCompletion : public testing::Test {
protected:
    std::vector<std::string> Texts() const
    {
        std::vector<std::string> texts;
        for (const auto& record : m_log.recording->Records())
            texts.push_back(record.text);
        return texts;
    }

    std::string Text(const ServiceAddrs& addrs, ServiceType type) const
    {
        return zebbase::WideToUtf8(addrs.GetAddress(type).GetText());
    }

    zebbase::test::InstalledDispatcher m_log;
};

TEST_F(ServiceAddrsCompletion, KeepsTheDeviceUrlForADeviceAddressThatIsNotSet)
{
    const struct {
        const char* reported;
        const char* media;
        bool differ;
    } cases[] = {
        {"", "http://127.0.0.1:8080/onvif/media", false},
        {"not a url", "http://127.0.0.1:8080/onvif/media", false},
        {"http://camera.local:8080/onvif/device_service", "http://127.0.0.1:8081/onvif/media", true},
    };
    for (const auto& [reported, media, differ] : cases) {
        ServiceAddrs addrs(zebbase::URL::Parse("http://127.0.0.1:8080/onvif/device_service"));
        addrs.SetAddress(Service::Device, zebbase::URL::Parse(reported));
        addrs.SetAddress(Service::Media, zebbase::URL::Parse(media));
        addrs.SetComplete();
        EXPECT_EQ(addrs.EndpointsDiffer(), differ) << reported;
        EXPECT_FALSE(addrs.NatDetected()) << reported;
        EXPECT_EQ(Text(addrs, Service::Device), "http://127.0.0.1:8080/onvif/device_service") << reported;
        EXPECT_EQ(Text(addrs, Service::Media), media) << reported;
    }
}

TEST_F(ServiceAddrsCompletion, DropsHostNamesWhenEachServiceNeedsAConnectionOfItsOwn)
{
    ServiceAddrs addrs(zebbase::URL::Parse("http://127.0.0.1:8080/onvif/device_service"));
    addrs.SetAddress(Service::Media, zebbase::URL::Parse("http://127.0.0.1:8081/onvif/media"));
    addrs.SetAddress(Service::PTZ, zebbase::URL::Parse("http://camera.local:8082/onvif/ptz"));
    addrs.SetComplete();
    EXPECT_TRUE(addrs.EndpointsDiffer());
    EXPECT_FALSE(addrs.GetAddress(Service::PTZ).IsValid()) << "a host name can't be connected to";
    EXPECT_EQ(Text(addrs, Service::Media), "http://127.0.0.1:8081/onvif/media");
}

TEST_F(ServiceAddrsCompletion, LogsAddressesWithoutCredentials)
{
    ServiceAddrs addrs(zebbase::URL::Parse("http://203.0.113.5:8080/onvif/device_service"));
    addrs.SetAddress(Service::Device, zebbase::URL::Parse("http://admin:secret@192.168.1.10/onvif/device_service"));
    addrs.SetAddress(Service::Media, zebbase::URL::Parse("http://admin:secret@192.168.1.10/onvif/media"));
    addrs.SetComplete();
    EXPECT_TRUE(addrs.NatDetected());
    const auto texts = Texts();
    ASSERT_FALSE(texts.empty());
    for (const auto& text : texts)
        EXPECT_EQ(text.find("secret"), std::string::npos) << text;

    ServiceAddrs differ(zebbase::URL::Parse("http://127.0.0.1:8080/onvif/device_service"));
    differ.SetAddress(Service::Media, zebbase::URL::Parse("http://admin:secret@127.0.0.1:8081/onvif/media"));
    differ.SetComplete();
    const auto more = Texts();
    ASSERT_EQ(more.size(), texts.size() + 1);
    EXPECT_EQ(more.back().find("secret"), std::string::npos) << more.back();
}

} // namespace
} // namespace ONVIF
