// Pushes bytes into both separators whole and in pieces: the pieces must give the same units, and nothing may read out
// of bounds. The first two bytes choose the cut and the limits.
#include "zebbase/net/http-separator.h"
#include "zebbase/net/rtsp-separator.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

std::string Describe(const zebbase::RTSPSeparator::RtspInfo& unit)
{
    return std::to_string(unit.isInterleaved) + " " + std::to_string(unit.channel) + " " +
           std::to_string(unit.statusCode) + " " + std::to_string(unit.cseq) + " " + std::to_string(unit.authScheme) +
           " " + unit.authParams + " " + unit.message;
}

std::string Describe(const zebbase::HttpSeparator::HttpInfo& unit)
{
    std::string text = std::to_string(unit.messageType) + " " + std::to_string(unit.statusCode) + " " +
                       std::to_string(unit.version) + " " + unit.path + " " + unit.query + " " +
                       std::to_string(unit.keepAlive) + " " + std::to_string(unit.authScheme) + " " + unit.challenge;
    for (const auto& [name, value] : unit.headers)
        text += " " + name + "=" + value;
    return text + " " + unit.body;
}

template <typename Separator>
std::vector<std::string> Units(std::string_view stream, std::vector<std::size_t> cuts, std::uint64_t maxBody,
                               std::uint64_t maxHeader)
{
    Separator separator(maxBody, maxHeader);
    std::vector<std::string> units;
    cuts.push_back(stream.size());
    std::size_t begin = 0;
    for (const auto end : cuts) {
        if (end > begin && !separator.Push(stream.substr(begin, end - begin))) {
            units.push_back("failed");
            break;
        }
        begin = std::max(begin, end);
    }
    std::vector<std::string> described;
    for (const auto& unit : separator.TakeMessages())
        described.push_back(Describe(unit));
    described.insert(described.end(), units.begin(), units.end());
    return described;
}

template <typename Separator>
void Check(std::string_view stream, std::size_t cut, std::uint64_t maxBody, std::uint64_t maxHeader)
{
    const auto whole = Units<Separator>(stream, {}, maxBody, maxHeader);
    if (Units<Separator>(stream, {cut}, maxBody, maxHeader) != whole)
        std::abort();
    if (Units<Separator>(stream, {cut / 2, cut, cut + 1}, maxBody, maxHeader) != whole)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    const std::string_view stream(reinterpret_cast<const char*>(data) + 2, size - 2);
    const std::size_t cut = data[0] % (stream.size() + 1);
    const std::uint64_t maxBody = data[1] & 0x80 ? 0x4000000 : data[1] * 8u;
    const std::uint64_t maxHeader = data[1] & 0x80 ? 4096 : 64 + data[1];
    Check<zebbase::RTSPSeparator>(stream, cut, maxBody, maxHeader);
    Check<zebbase::HttpSeparator>(stream, cut, maxBody, maxHeader);
    return 0;
}
