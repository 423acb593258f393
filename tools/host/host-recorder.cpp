#include "host/host-recorder.h"

#include <vector>

#include "comkit/ptr.h"
#include "stream-items.h"

namespace host {
namespace {

// The media identifiers of the stream items whose payload needs rewriting.
const GUID kH264 = {0x044E7F4A, 0x07DF, 0x42CE, {0x8D, 0xBE, 0xDA, 0xEC, 0x25, 0x31, 0x14, 0x0E}};
const GUID kH265 = {0x5A0FB2A1, 0x1143, 0x422E, {0x9C, 0xDA, 0xE9, 0x8E, 0x6F, 0x18, 0x5C, 0x61}};
const GUID kJpeg = {0x205F8E46, 0xF735, 0x4A69, {0x95, 0x4F, 0x8F, 0x1A, 0x06, 0xF1, 0xBF, 0x77}};
constexpr ULONG kAfterLoss = 0x10000;
constexpr ULONG kKeyFrame = 1;

// Annex B for H.264 and H.265: each 4-byte big-endian length becomes a start code.
void ToAnnexB(std::vector<BYTE>& bytes)
{
    for (std::size_t at = 0; at + 4 <= bytes.size();) {
        const std::size_t length = (std::size_t{bytes[at]} << 24) | (std::size_t{bytes[at + 1]} << 16) |
                                   (std::size_t{bytes[at + 2]} << 8) | bytes[at + 3];
        bytes[at] = bytes[at + 1] = bytes[at + 2] = 0;
        bytes[at + 3] = 1;
        at += 4 + length;
    }
}

std::vector<BYTE> ReadPayload(IUnknown* payload)
{
    std::vector<BYTE> bytes;
    // The payload is one of this host's own buffers, which it made as IOpenBuffer and handed out as IUnknown.
    comkit::Ptr<IOpenBufferReader> reader;
    if (!payload || FAILED(static_cast<IOpenBuffer*>(payload)->GetReader(reader.Put())) || !reader)
        return bytes;
    BYTE chunk[16384];
    LONG got = 0;
    while (SUCCEEDED(reader->Read(chunk, sizeof chunk, &got)) && got > 0)
        bytes.insert(bytes.end(), chunk, chunk + got);
    return bytes;
}

} // namespace

Recorder::Recorder(FILE* file) : m_file(file), m_ready(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

Recorder::~Recorder()
{
    CloseHandle(m_ready);
}

HRESULT Recorder::OnItems(IUnknown*, IOpenStreamItems* items)
{
    comkit::Ptr<IStreamItem> item;
    if (!items || FAILED(items->Item(1, item.Put())) || !item)
        return S_OK;
    GUID media{};
    ULONG kind = 0;
    comkit::Ptr<IUnknown> payload;
    if (FAILED(item->GetMediaId(&media)) || FAILED(item->GetFrameKind(&kind)) ||
        FAILED(item->GetPayload(payload.Put())) || !payload)
        return S_OK;
    std::vector<BYTE> bytes = ReadPayload(payload.Get());
    const std::scoped_lock lock(m_mutex);
    if (m_frames == 0 && (kind & ~kAfterLoss) != kKeyFrame)
        return S_OK;
    if (IsEqualGUID(media, kH264) || IsEqualGUID(media, kH265))
        ToAnnexB(bytes);
    else if (IsEqualGUID(media, kJpeg) && (bytes.size() < 2 || bytes[bytes.size() - 2] != 0xFF || bytes.back() != 0xD9))
        bytes.insert(bytes.end(), {0xFF, 0xD9});
    if (std::fwrite(bytes.data(), 1, bytes.size(), m_file) != bytes.size())
        m_failed = true;
    if (m_frames++ == 0) {
        m_first = GetTickCount64();
        SetEvent(m_ready);
    }
    return S_OK;
}

std::uint64_t Recorder::Frames()
{
    const std::scoped_lock lock(m_mutex);
    return m_frames;
}

ULONGLONG Recorder::FirstAt()
{
    const std::scoped_lock lock(m_mutex);
    return m_first;
}

bool Recorder::Failed()
{
    const std::scoped_lock lock(m_mutex);
    return m_failed;
}

} // namespace host
