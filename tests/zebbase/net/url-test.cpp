#include "zebbase/net/url.h"

#include <gtest/gtest.h>

#include <functional>

namespace zebbase {
namespace {

std::string Narrow(const std::wstring& text)
{
    return std::string(text.begin(), text.end());
}

// The parts of a URL in one line, "-" for a refused text.
std::string Parts(const URL& url)
{
    if (!url.IsValid())
        return "-";
    return Narrow(url.GetText()) + " scheme " + Narrow(url.GetScheme()) + " user [" + Narrow(url.GetUser()) +
           "] password [" + Narrow(url.GetPassword()) + "] host [" + url.GetHost().ToStringA() + "] port " +
           std::to_string(url.GetPort()) + " path [" + Narrow(url.GetPath()) + "]";
}

std::string Parsed(const std::string& text)
{
    return Parts(URL::Parse(text));
}

TEST(Url, ParsesTheParts)
{
    const struct {
        const char* text;
        const char* parts;
    } cases[] = {
        {"RTSP://Cam1/", "rtsp://Cam1/ scheme rtsp user [] password [] host [Cam1] port 554 path [/]"},
        {"rtsp://admin:se$ret@192.168.0.5:8554/live?x=1",
         "rtsp://admin:se$ret@192.168.0.5:8554/live?x=1 scheme rtsp user [admin] password [se$ret] host [192.168.0.5] "
         "port 8554 path [/live?x=1]"},
        {"rtsp://[fe80::1]:8080/onvif/media",
         "rtsp://[fe80::1]:8080/onvif/media scheme rtsp user [] password [] host [fe80::1] port 8080 "
         "path [/onvif/media]"},
        {"http://[2001:0db8:0000:0000:0000:0000:0000:0001]/onvif/device_service/",
         "http://[2001:0db8:0000:0000:0000:0000:0000:0001]/onvif/device_service scheme http user [] password [] "
         "host [2001:db8::1] port 80 path [/onvif/device_service]"},
        {"http://u@cam.local",
         "http://u@cam.local/ scheme http user [u] password [] host [cam.local] port 80 path [/]"},
        {"http://cam/a@b/c", "http://cam/a@b/c scheme http user [] password [] host [cam] port 80 path [/a@b/c]"},
        {"HTTPS://Cam:0443/x?a=b/", "https://Cam:0443/x?a=b scheme https user [] password [] host [Cam] port 443 path "
                                    "[/x?a=b]"},
        {"soap.udp://239.255.255.250:3702",
         "soap.udp://239.255.255.250:3702/ scheme soap.udp user [] password [] host [239.255.255.250] port 3702 "
         "path [/]"},
        {"onvif://cam-1/", "onvif://cam-1/ scheme onvif user [] password [] host [cam-1] port -1 path [/]"},
        {"rtsp://host:65535/", "rtsp://host:65535/ scheme rtsp user [] password [] host [host] port 65535 path [/]"},
        {"rtsp://host/a/./b/../c", "rtsp://host/a/c scheme rtsp user [] password [] host [host] port 554 path [/a/c]"},
        {"rtsp://host/a/b/..", "rtsp://host/a scheme rtsp user [] password [] host [host] port 554 path [/a]"},
        {"rtsp://host/a/..//b/./", "rtsp://host//b scheme rtsp user [] password [] host [host] port 554 path [//b]"},
        {"file:///C:\\dir\\file.txt", "file://C:/dir/file.txt scheme file user [] password [] host [] port -1 "
                                      "path [C:/dir/file.txt]"},
        {"file://C:", "file://C:/ scheme file user [] password [] host [] port -1 path [C:/]"},
        {"e://a:0/x", "e://a:0/x scheme e user [] password [] host [a] port 0 path [/x]"},
        {"blockformat://C:/store", "blockformat://C:/store scheme blockformat user [] password [] host [] port -1 "
                                   "path [C:/store]"},
        {"file://C:\\dir@x\\f", "file://C:/dir@x/f scheme file user [] password [] host [] port -1 "
                                "path [C:/dir@x/f]"},
        {"file://\\\\srv\\share@x", "file://srv/share@x scheme file user [] password [] host [srv] port -1 "
                                    "path [/share@x]"},
    };
    for (const auto& [text, parts] : cases)
        EXPECT_EQ(Parsed(text), parts) << text;
}

// The user information ends at the last '@' before the path and the user at its first ':', so that a password may
// hold both; its characters play no part in the normalisation of the rest.
TEST(Url, TakesEveryCharacterOfAPasswordButTheSlash)
{
    const struct {
        const char* text;
        const char* parts;
    } cases[] = {
        {"http://admin:Adm!n@2024@192.0.2.10/onvif/device_service",
         "http://admin:Adm!n@2024@192.0.2.10/onvif/device_service scheme http user [admin] password [Adm!n@2024] "
         "host [192.0.2.10] port 80 path [/onvif/device_service]"},
        {"rtsp://u:a:b::c@[::1]:8554/s?x=@",
         "rtsp://u:a:b::c@[::1]:8554/s?x=@ scheme rtsp user [u] password [a:b::c] host [::1] port 8554 path [/s?x=@]"},
        {"rtsp://a@b@cam/", "rtsp://a@b@cam/ scheme rtsp user [a@b] password [] host [cam] port 554 path [/]"},
        {"rtsp://u:@@cam", "rtsp://u:@@cam/ scheme rtsp user [u] password [@] host [cam] port 554 path [/]"},
        {"RTSP://u:x\\y:\\@Cam/A/../b/",
         "rtsp://u:x\\y:\\@Cam/b scheme rtsp user [u] password [x\\y:\\] host [Cam] port 554 path [/b]"},
        {"http://u:p@h/C:\\x", "http://u:p@h/C:\\x scheme http user [u] password [p] host [h] port 80 path [/C:\\x]"},
        {"rtsp://u:p@cam/a@b:c@d",
         "rtsp://u:p@cam/a@b:c@d scheme rtsp user [u] password [p] host [cam] port 554 path [/a@b:c@d]"},
    };
    for (const auto& [text, parts] : cases)
        EXPECT_EQ(Parsed(text), parts) << text;

    const char* const refused[] = {
        "http://u:a/b@h/",   // the password's '/' begins the path, and "b@h" is no port
        "http://a*:\\@S/\\", // without its credentials "http://S/\\" has no drive to let the '\\' stand
        "http://u:p@h/\\",   "e://a*:\\@S/\\",   "://u:p@h/",    "http://u:/../@h",
        "http://:p@@h/",     "http://u:p\tq@h/", "http://u:p@/", "http://u:p@h@/",
    };
    for (const auto* text : refused)
        EXPECT_EQ(Parsed(text), "-") << text;
}

TEST(Url, RefusesWhatCannotBeUsed)
{
    const char* const cases[] = {
        "",
        "rtsp:/host/",
        "://host/",
        "host/path",
        "camera",
        "rtsp://host/../x",
        "rtsp://host/./x",
        "rtsp://host/a/../../x",
        "rtsp://host/..",
        "rtsp://host:80a/",
        "rtsp://host:",
        "rtsp://host:65536/",
        "rtsp://host:99999999999999999999/",
        "rtsp://:pass@host/",
        "rtsp://1host.2com/",
        "rtsp://my_host/",
        "rtsp://host./",
        "rtsp://[fe80::1/x",
        "rtsp://[fe80::1]x/",
        "rtsp://[fe80::1]:/",
        "rtsp://host/x?next=rtsp://other/",
        "rtsp://cam:///",
        "httple://",
        "rtsp://host/a\r\nInjected: 1",
        "rtsp://host/a\tb",
        "rtsp://host\\a",
        "rt_sp://host/",
        "rtsp://C:/x",
        "http://@/",
    };
    for (const auto* text : cases)
        EXPECT_EQ(Parsed(text), "-") << text;
    EXPECT_EQ(Parts(URL::MakeEmpty()), "-");
    EXPECT_EQ(URL().GetPort(), -1);
}

// A text's normal form parses back to the same URL: where one pass of the normalisation leaves a form that another
// pass would change, the passes go on, and a form that never settles is refused.
TEST(Url, ParsesItsOwnTextBackToTheSameUrl)
{
    const struct {
        const char* text;
        const char* normal; // "-" for refused
    } cases[] = {
        {"http://h/a//", "http://h/a"},
        {"http://h/a//./", "http://h/a"},
        {"rtsp://host/a/..//b/./", "rtsp://host//b"},
        {"file://C:/a//../b", "file://C:/a/b"},
        // The ".." takes away the drive that let the '\' stand.
        {"fil://HS//>C:\\d/../.\\d.\\d/..tp:38/7", "-"},
        {"file://CC//:\\dir\\fi:\\d/./..//../.../x", "file://CC//.../x"},
        {"http://h/a/////////", "-"},
    };
    for (const auto& [text, normal] : cases) {
        const auto url = URL::Parse(text);
        EXPECT_EQ(url.IsValid() ? url.ToStringA() : "-", normal) << text;
        if (url.IsValid()) {
            EXPECT_EQ(Parts(URL::Parse(url.ToStringA())), Parts(url)) << text;
        }
    }
}

// A camera's text of many dot segments is resolved in one pass.
TEST(Url, ResolvesManyDotSegments)
{
    std::string text = "rtsp://host", resolved = "rtsp://host";
    for (int i = 0; i < 50000; ++i) {
        text += "/a/./b/..";
        resolved += "/a";
    }
    const auto url = URL::Parse(text + "/end");
    EXPECT_EQ(Narrow(url.GetText()), resolved + "/end");
}

TEST(Url, EditsOnlyThePartsAsked)
{
    const struct {
        const char* text;
        std::function<void(URL&)> edit;
        const char* parts;
    } cases[] = {
        {"rtsp://10.0.0.1/x", [](URL& url) { url.SetPort(8554); }, "rtsp://10.0.0.1:8554/x"},
        {"rtsp://10.0.0.1:8554/x", [](URL& url) { url.SetPort(9000); }, "rtsp://10.0.0.1:9000/x"},
        {"rtsp://10.0.0.1/x", [](URL& url) { url.SetPort(554); }, "rtsp://10.0.0.1/x"},
        {"rtsp://10.0.0.1/x", [](URL& url) { url.SetPort(65536); }, "rtsp://10.0.0.1/x"},
        {"rtsp://[::1]/x", [](URL& url) { url.SetPort(1); }, "rtsp://[::1]:1/x"},
        {"rtsp://u:10.0.0.1@10.0.0.1/10.0.0.1", [](URL& url) { url.SetHost(Host(L"10.0.0.2")); },
         "rtsp://u:10.0.0.1@10.0.0.2/10.0.0.1"},
        {"rtsp://[0:0::1]:80/", [](URL& url) { url.SetHost(Host(L"cam")); }, "rtsp://cam:80/"},
        {"rtsp://cam/", [](URL& url) { url.SetHost(Host(L"fe80::2")); }, "rtsp://[fe80::2]/"},
        {"rtsp://cam/", [](URL& url) { url.SetHost(Host(L"bad_name")); }, "rtsp://cam/"},
        {"rtsp://cam/a@b", [](URL& url) { url.SetUserInfo(L"admin", L"pw"); }, "rtsp://admin:pw@cam/a@b"},
        {"rtsp://old:pw@cam/a@b", [](URL& url) { url.SetUserInfo(L"admin", L""); }, "rtsp://admin@cam/a@b"},
        {"rtsp://old:pw@cam:1/", [](URL& url) { url.SetUserInfo(L"", L""); }, "rtsp://cam:1/"},
        {"rtsp://cam/", [](URL& url) { url.SetUserInfo(L"", L"pw"); }, "rtsp://cam/"},
        {"rtsp://cam/", [](URL& url) { url.SetUserInfo(L"a@b", L"pw"); }, "rtsp://a@b:pw@cam/"},
        {"rtsp://cam/", [](URL& url) { url.SetUserInfo(L"a", L"p:w@x\\y"); }, "rtsp://a:p:w@x\\y@cam/"},
        {"rtsp://o@cam/a", [](URL& url) { url.SetUserInfo(L"a", L"p/w"); }, "rtsp://o@cam/a"},
        {"rtsp://o@cam/a", [](URL& url) { url.SetUserInfo(L"a:b", L""); }, "rtsp://o@cam/a"},
        {"rtsp://o@cam/a", [](URL& url) { url.SetUserInfo(L"a", L"p\rw"); }, "rtsp://o@cam/a"},
        {"rtsp://x:y@cam/a", [](URL& url) { url.SetUserInfo(L"", L""); }, "rtsp://cam/a"},
        {"rtsp://u:a:\\@[::1]/x\\:\\y", [](URL& url) { url = url.WithoutCredentials(); }, "rtsp://[::1]/x\\:\\y"},
        {"rtsp://u:p@q@cam:80/a@b", [](URL& url) { url = url.WithoutCredentials(); }, "rtsp://cam:80/a@b"},
        {"rtsp://u:p@q@cam:80/a@b", [](URL& url) { url.SetPort(81); }, "rtsp://u:p@q@cam:81/a@b"},
        {"rtsp://u:p@q@cam/a@b", [](URL& url) { url.SetHost(Host(L"10.0.0.1")); }, "rtsp://u:p@q@10.0.0.1/a@b"},
        {"rtsp://u:pw@cam/", [](URL& url) { url = url.WithoutCredentials(); }, "rtsp://cam/"},
        {"rtsp://u:@cam/", [](URL& url) { url = url.WithoutCredentials(); }, "rtsp://cam/"},
        {"rtsp://@cam/", [](URL& url) { url = url.WithoutCredentials(); }, "rtsp://cam/"},
        {"rtsp://cam/",
         [](URL& url) {
             url.SetUserInfo(L"a", L"b");
             url.SetHost(Host(L"::1"));
             url.SetPort(10);
             url.SetUserInfo(L"user", L"");
         },
         "rtsp://user@[::1]:10/"},
        {"file://C:/x", [](URL& url) { url.SetPort(1); }, "file://C:/x"},
    };
    for (const auto& [text, edit, expected] : cases) {
        auto url = URL::Parse(text);
        ASSERT_TRUE(url.IsValid()) << text;
        edit(url);
        EXPECT_EQ(Narrow(url.GetText()), expected) << text;
        // The parts agree with the text.
        if (url.GetHost().IsValid()) {
            EXPECT_EQ(Parts(url), Parsed(Narrow(url.GetText()))) << text;
        }
    }
}

// Taking the credentials out of a valid URL, or putting others in, gives a valid URL with the same host, port and
// path, whatever the credentials hold.
TEST(Url, KeepsTheRestWhenTheCredentialsChange)
{
    const char* const texts[] = {
        "http://a*:\\@S/",    "rtsp://u:x:\\@cam/a:\\b", "rtsp://u:p@[fe80::1]:10/x/",
        "http://h/x?y=C:\\z", "rtsp://cam:8554/a@b",     "rtsp://a@b:c:d@10.0.0.1",
        "HTTP://U:P@Cam",
    };
    const struct {
        const wchar_t* user;
        const wchar_t* password;
    } credentials[] = {{L"", L""}, {L"admin", L""}, {L"admin", L"Adm!n@2024:x\\y"}, {L"u@v", L":\\"}, {L"C", L"\\d"}};
    for (const auto* text : texts) {
        const auto url = URL::Parse(text);
        ASSERT_TRUE(url.IsValid()) << text;
        const auto bare = url.WithoutCredentials();
        EXPECT_EQ(Parts(URL::Parse(bare.ToStringA())), Parts(bare)) << text;
        for (const auto& [user, password] : credentials) {
            auto edited = bare;
            edited.SetUserInfo(user, password);
            const auto reread = URL::ParseWide(edited.GetText());
            EXPECT_EQ(Parts(reread), Parts(edited)) << text;
            EXPECT_TRUE(reread.GetUser() == user && reread.GetPassword() == password) << Parts(reread);
            EXPECT_TRUE(reread.GetHost() == url.GetHost() && reread.GetPort() == url.GetPort() &&
                        reread.GetPath() == url.GetPath())
                << text << " " << Parts(reread);
        }
    }
}

TEST(Url, ComparesByText)
{
    EXPECT_EQ(URL::Parse("RTSP://cam/x/"), URL::Parse("rtsp://cam/x"));
    EXPECT_NE(URL::Parse("rtsp://cam/x"), URL::Parse("rtsp://Cam/x"));
    EXPECT_EQ(URL(), URL::Parse("rtsp://host:"));
}

TEST(Host, TellsAddressesFromNames)
{
    const struct {
        const wchar_t* text;
        bool valid;
        bool address;
        const char* urlForm;
    } cases[] = {
        {L"192.168.1.1", true, true, "192.168.1.1"},
        {L"fe80::1", true, true, "[fe80::1]"},
        {L"cam-1.local", true, false, "cam-1.local"},
        {L"a.b1", true, false, "a.b1"},
        {L"", false, false, ""},
        {L"256.1.1.1", false, false, ""},
        {L"a b", false, false, ""},
        {L"cam.", false, false, ""},
        {L"x.1a", false, false, ""},
    };
    for (const auto& [text, valid, address, urlForm] : cases) {
        const Host host{std::wstring(text)};
        EXPECT_EQ(host.IsValid(), valid) << Narrow(text);
        EXPECT_EQ(host.ToIP().IsValid(), address) << Narrow(text);
        EXPECT_EQ(Narrow(host.ToUrlString()), urlForm) << Narrow(text);
    }
    EXPECT_EQ(Host(L"10.0.0.1"), Host(IPAddress(std::wstring(L"10.0.0.1"))));
    EXPECT_EQ(Host(), Host(L"bad_name"));
    EXPECT_NE(Host(L"cam"), Host(L"Cam"));
    EXPECT_NE(Host(L"cam"), Host());
}

} // namespace
} // namespace zebbase
