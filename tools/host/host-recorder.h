// The stand-in host's recorder: receives the stream items of one live stream and appends their payloads to a file as
// an elementary stream that ffmpeg reads (Annex B for H.264 and H.265, one JPEG after another, audio as it comes),
// from the first key frame on. The proxy's threads call OnItems; the host's thread reads the counts. Its lock guards
// the file and the counts.
#pragma once

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <mutex>

#include "comkit/object.h"
#include "ombvopen.h"

namespace host {

class Recorder : public comkit::FreeThreadedObject<Recorder, IOpenLiveStreamEvents2> {
public:
    explicit Recorder(FILE* file);
    ~Recorder() override;

    HRESULT STDMETHODCALLTYPE OnItems(IUnknown* stream, IOpenStreamItems* items) override;

    // Set when the first frame has been written.
    HANDLE Ready() const { return m_ready; }
    std::uint64_t Frames();
    ULONGLONG FirstAt();
    bool Failed(); // a write failed

private:
    FILE* m_file;
    HANDLE m_ready;
    std::mutex m_mutex;
    std::uint64_t m_frames = 0;
    ULONGLONG m_first = 0;
    bool m_failed = false;
};

} // namespace host
