// One audio source of a connected device: its name, and its streams. Any thread; the mutex guards the default stream,
// which is made on the first request.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "comkit/dispatch.h"
#include "comkit/object.h"
#include "rvk.h"
#include "zebmm/com/com-helper.h"

namespace onviftqv {

class DeviceProxyInternal;

class AudioInput : public comkit::FreeThreadedObject<AudioInput, comkit::NamedDispatch<AudioInput, IAudioInput>> {
public:
    AudioInput(std::shared_ptr<DeviceProxyInternal> connection, std::string token);

    HRESULT STDMETHODCALLTYPE get_Stream(IDataStream** result) override;
    // The names of the source's configurations, joined by '/'; E_UNEXPECTED once disconnected.
    HRESULT STDMETHODCALLTYPE get_Name(BSTR* result) override;
    HRESULT STDMETHODCALLTYPE CreateStream(IDataStream** result) override;

    static const comkit::DispatchTable<AudioInput>& Table(comkit::For<IAudioInput>);

private:
    comkit::Ptr<IDataStream> MakeStream();

    const std::shared_ptr<DeviceProxyInternal> m_devProxy;
    const std::string m_token;
    std::mutex m_mutex;
    comkit::Ptr<IDataStream> m_stream;
    zebmm::com::ComHelper<AudioInput> m_helper{this};
};

} // namespace onviftqv
