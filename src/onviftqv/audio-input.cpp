/*
 * Gives out streams for one audio source, identified by its token, and looks up its name on the
 * connected device. Both ways to a stream go through MakeStream; get_Stream keeps its result for
 * later callers, while CreateStream makes a new one each time.
 */
#include "onviftqv/audio-input.h"

#include "comkit/bstr.h"
#include "onvif/device/device.h"
#include "onviftqv/data-stream.h"
#include "onviftqv/device-proxy-internal.h"

namespace onviftqv {

AudioInput::AudioInput(std::shared_ptr<DeviceProxyInternal> connection, std::string token)
    : m_devProxy(std::move(connection)), m_token(std::move(token))
{}

comkit::Ptr<IDataStream> AudioInput::MakeStream()
{
    StreamSettings settings;
    settings.sourceToken = m_token;
    return comkit::Make<DataStream>(m_devProxy, nullptr, MediaKind::Audio, std::move(settings))->HandToHost();
}

HRESULT AudioInput::get_Stream(IDataStream** result)
{
    return comkit::Return(result, [&] {
        // Held while the stream is made, so that two first requests at once get the same stream.
        const std::scoped_lock lock(m_mutex);
        if (!m_stream)
            m_stream = MakeStream();
        return m_stream;
    });
}

HRESULT AudioInput::CreateStream(IDataStream** result)
{
    // Needs no lock: MakeStream reads only constant members, and the result is not stored.
    return comkit::Return(result, [&] { return MakeStream(); });
}

HRESULT AudioInput::get_Name(BSTR* result)
{
    if (!result)
        return E_POINTER;
    *result = nullptr;
    const auto device = m_devProxy ? m_devProxy->GetDevice() : nullptr;
    if (!device)
        return E_UNEXPECTED;
    return comkit::Return(result, [&] {
        return comkit::Bstr::FromUtf8(device->GetDeviceInfo().GetAudioSourceConfigurationNames(m_token));
    });
}

const comkit::DispatchTable<AudioInput>& AudioInput::Table(comkit::For<IAudioInput>)
{
    using D = AudioInput;
    // The plain name and the get_ name lead to the same member number; a parameter name stands for
    // its position, 0.
    static constexpr comkit::DispatchName names[] = {{L"Stream", 1}, {L"ppDataStream", 0}, {L"get_Stream", 1},
                                                     {L"Name", 2},   {L"pValue", 0},       {L"get_Name", 2}};
    static constexpr comkit::DispatchMember<D> members[] = {comkit::Member<D, 1, &D::get_Stream>(),
                                                            comkit::Member<D, 2, &D::get_Name>()};
    static constexpr comkit::DispatchTable<D> table{names, members};
    return table;
}

} // namespace onviftqv
