#include "onvif/device/url-text.h"

#include <gtest/gtest.h>

namespace ONVIF {
namespace {

TEST(UrlText, ParsesTrimmedTexts)
{
    EXPECT_EQ(ParseTrimmed(" \r\n http://10.0.0.1/onvif/device_service\t").ToStringA(),
              "http://10.0.0.1/onvif/device_service");
    EXPECT_FALSE(ParseTrimmed(nullptr).IsValid());
    EXPECT_FALSE(ParseTrimmed("  ").IsValid());
    EXPECT_FALSE(ParseTrimmed("not a url").IsValid());
}

TEST(UrlText, LeavesCredentialsOutOfLoggedTexts)
{
    const struct {
        const char* text;
        const char* logged;
    } cases[] = {
        {"rtsp://admin:secret@10.0.0.1:554/live", "rtsp://10.0.0.1:554/live"},
        {"rtsp://admin:p@ss@10.0.0.1/live", "rtsp://10.0.0.1/live"},
        {"rtsp://10.0.0.1/live", "rtsp://10.0.0.1/live"},
        {"no scheme@all", "no scheme@all"},
    };
    for (const auto& [text, logged] : cases) {
        EXPECT_EQ(WithoutCredentials(std::string(text)), logged);
        const auto url = zebbase::URL::Parse(text);
        if (url.IsValid()) {
            EXPECT_EQ(WithoutCredentials(url).find("secret"), std::string::npos) << text;
        }
    }
}

} // namespace
} // namespace ONVIF
