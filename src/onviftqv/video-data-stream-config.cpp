#include "onviftqv/video-data-stream-config.h"

namespace onviftqv {

HRESULT VideoDataStreamConfig::get_Profile(IVideoProfile** value)
{
    if (!value)
        return E_POINTER;
    *value = nullptr;
    comkit::Ptr<IDispatch> profile;
    {
        const std::scoped_lock lock(m_mutex);
        profile = m_profile;
    }
    return profile ? profile->QueryInterface(__uuidof(IVideoProfile), reinterpret_cast<void**>(value)) : S_OK;
}

HRESULT VideoDataStreamConfig::put_Profile(IDispatch* value)
{
    comkit::Ptr<IDispatch> previous(value);
    {
        const std::scoped_lock lock(m_mutex);
        std::swap(previous, m_profile);
    }
    return S_OK; // the previous profile is released outside the lock
}

HRESULT VideoDataStreamConfig::get_PreferUnicast(VARIANT_BOOL* value)
{
    if (!value)
        return E_POINTER;
    const std::scoped_lock lock(m_mutex);
    *value = m_preferUnicast;
    return S_OK;
}

HRESULT VideoDataStreamConfig::put_PreferUnicast(VARIANT_BOOL value)
{
    const std::scoped_lock lock(m_mutex);
    m_preferUnicast = value;
    return S_OK;
}

HRESULT VideoDataStreamConfig::get_Protocol(LONG* value)
{
    if (!value)
        return E_POINTER;
    const std::scoped_lock lock(m_mutex);
    *value = m_protocol;
    return S_OK;
}

HRESULT VideoDataStreamConfig::put_Protocol(LONG value)
{
    const std::scoped_lock lock(m_mutex);
    m_protocol = value;
    return value == 2 ? E_INVALIDARG : S_OK;
}

const comkit::DispatchTable<VideoDataStreamConfig>& VideoDataStreamConfig::Table(comkit::For<IVideoDataStreamConfig>)
{
    using D = VideoDataStreamConfig;
    static constexpr comkit::DispatchName names[] = {
        {L"Profile", 1},       {L"ppValue", 0},      {L"get_Profile", 1},       {L"put_Profile", 1},
        {L"PreferUnicast", 2}, {L"pValue", 0},       {L"get_PreferUnicast", 2}, {L"put_PreferUnicast", 2},
        {L"Protocol", 3},      {L"get_Protocol", 3}, {L"put_Protocol", 3}};
    static constexpr comkit::DispatchMember<D> members[] = {
        comkit::Property<D, 1, &D::get_Profile, &D::put_Profile>(),
        comkit::Property<D, 2, &D::get_PreferUnicast, &D::put_PreferUnicast>(),
        comkit::Property<D, 3, &D::get_Protocol, &D::put_Protocol>()};
    static constexpr comkit::DispatchTable<D> table{names, members};
    return table;
}

} // namespace onviftqv
