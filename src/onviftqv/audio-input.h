// One audio source of a connected device: its name, and its streams. Any thread; the mutex guards the default stream,
// which is made on the first request.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "comkit/dispatch.h"
#include "comkit/object.h"
#include "rvk.h"
#include "zebbase/thread/mutex.h"
#include "zebmm/com/com-helper.h"
#include "zebmm/com/open-collection.h"

namespace onviftqv {

class DeviceProxyInternal;

// Its class information names no class: the device-model library is asked for the null identifier.
class AudioInput : public comkit::FreeThreadedObject<AudioInput, comkit::NamedDispatch<AudioInput, IAudioInput>,
                                                     zebmm::com::ProvideClassInfo<zebmm::com::RvkLibrary>> {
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
    zebbase::Mutex m_mutex;
    comkit::Ptr<IDataStream> m_stream;
    zebmm::com::ComHelper<AudioInput> m_helper{this};
};

} // namespace onviftqv
