// The short texts that a camera's answers carry and that are read outside the XML binding: durations, preset names
// and URL texts. A duration is -1 or a count of seconds; a preset name that is read is written back to a text that
// reads to the same preset; a URL text made fit for the log keeps no '@' after its "://".

#include "onvif/binding/duration.h"
#include "onvif/device/url-text.h"
#include "onvif/reqs/preset-name.h"
#include "zebbase/text/unicode.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (ONVIF::ParseDuration(text.c_str()) < -1)
        std::abort();
    ONVIF::DurationToTime(text.c_str());

    ONVIF::PresetName preset, again;
    std::wstring written;
    if (preset.Parse(zebbase::Utf8ToWide(text.c_str()))) {
        if (!preset.ToString(written) || !again.Parse(written) || again.GetIndex() != preset.GetIndex() ||
            again.GetName() != preset.GetName())
            std::abort();
    }

    ONVIF::ParseTrimmed(text.c_str());
    const auto scheme = text.find("://");
    if (scheme != std::string::npos && text.rfind('@') >= scheme + 3 && text.rfind('@') != std::string::npos) {
        const auto shown = ONVIF::WithoutCredentials(text);
        if (shown.find('@', scheme + 3) != std::string::npos)
            std::abort();
    }
    return 0;
}
