// The simulated camera taking part in discovery, for tests that run in a network namespace of their own. One thread
// uses an object.
#pragma once

#include "support/process.h"

#include <string>

namespace test {

inline constexpr const char* CameraA = "5a1e4c3b-0000-4000-8000-00000000000a";
inline constexpr const char* CameraB = "5a1e4c3b-0000-4000-8000-00000000000b";

// Where a camera runs when not beside the test: in a network namespace of its own, serving on its address there.
struct Link {
    std::string netns;
    std::string address;
};

// A camera that takes part in discovery. Writing a line to it ends it with SIGTERM, so that it says Bye; destroying
// it kills it, so that it says nothing.
class Camera {
public:
    // With xaddrs, the camera announces those addresses in place of its own.
    Camera(const std::string& uuid, const std::string& name, const std::string& record, const std::string& xaddrs = "",
           const Link& link = {})
        : m_process((link.netns.empty() ? "" : "/usr/sbin/ip netns exec " + link.netns + " ") +
                    "/usr/bin/python3 tools/camera/camera.py --record " + record +
                    (link.address.empty() ? "" : " --host " + link.address) + " --set " +
                    Quoted(R"({"discovery": {"enabled": true, "uuid": ")" + uuid + R"(", "name": ")" + name +
                           (xaddrs.empty() ? "" : R"(", "xaddrs": ")" + xaddrs) + R"("}})") +
                    " & camera=$!; read line; kill -TERM $camera; wait $camera")
    {
        url = m_process.ReadLine().value_or("");
    }
    void SayBye()
    {
        m_process.Write("\n");
        m_process.Wait();
    }

    std::string url;

private:
    Process m_process;
};

} // namespace test
