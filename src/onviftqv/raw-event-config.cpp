#include "onviftqv/raw-event-config.h"

#include "comkit/bstr.h"
#include "onvif/device/device.h"
#include "onviftqv/device-proxy-internal.h"
#include "zebbase/text/unicode.h"

namespace onviftqv {
namespace {

constexpr const char* kTopicFilter = "tns1:VideoSource/MotionAlarm";
constexpr const char* kTopicDialect = "http://www.onvif.org/ver10/tev/topicExpression/ConcreteSet";
constexpr const char* kMessageFilter =
    "boolean(//tt:SimpleItem[@Name=\"VideoAnalyticsConfigurationToken\" and @Value=\"1\"])";
constexpr const char* kMessageDialect = "http://www.onvif.org/ver10/tev/messageContentFilter/ItemFilter";

std::string Utf8Of(BSTR value)
{
    return value ? zebbase::WideToUtf8(std::wstring(value, SysStringLen(value))) : std::string();
}

} // namespace

RawEventFilter::RawEventFilter(std::string filter, std::string dialect)
    : m_filter(std::move(filter)), m_dialect(std::move(dialect))
{}

HRESULT RawEventFilter::get_Filter(BSTR* result)
{
    return comkit::Return(result, [&] {
        const std::scoped_lock lock(m_mutex);
        return comkit::Bstr::FromUtf8(m_filter);
    });
}

HRESULT RawEventFilter::put_Filter(BSTR value)
{
    return comkit::Guard([&] {
        auto text = Utf8Of(value);
        const std::scoped_lock lock(m_mutex);
        m_filter = std::move(text);
    });
}

HRESULT RawEventFilter::get_Dialect(BSTR* result)
{
    return comkit::Return(result, [&] {
        const std::scoped_lock lock(m_mutex);
        return comkit::Bstr::FromUtf8(m_dialect);
    });
}

HRESULT RawEventFilter::put_Dialect(BSTR value)
{
    return comkit::Guard([&] {
        auto text = Utf8Of(value);
        const std::scoped_lock lock(m_mutex);
        m_dialect = std::move(text);
    });
}

const comkit::DispatchTable<RawEventFilter>& RawEventFilter::Table(comkit::For<IRawEventFilter>)
{
    using D = RawEventFilter;
    static constexpr comkit::DispatchName names[] = {{L"Filter", 1},      {L"ppFilter", 0},   {L"get_Filter", 1},
                                                     {L"put_Filter", 1},  {L"Dialect", 2},    {L"ppDialect", 0},
                                                     {L"get_Dialect", 2}, {L"put_Dialect", 2}};
    static constexpr comkit::DispatchMember<D> members[] = {comkit::Property<D, 1, &D::get_Filter, &D::put_Filter>(),
                                                            comkit::Property<D, 2, &D::get_Dialect, &D::put_Dialect>()};
    static constexpr comkit::DispatchTable<D> table{names, members};
    return table;
}

RawEventConfig::RawEventConfig(std::shared_ptr<DeviceProxyInternal> connection)
    : m_topicFilter(comkit::Make<RawEventFilter>(kTopicFilter, kTopicDialect)),
      m_messageFilter(comkit::Make<RawEventFilter>(kMessageFilter, kMessageDialect)),
      m_devProxy(std::move(connection))
{}

HRESULT RawEventConfig::get_TopicExpression(IRawEventFilter** result)
{
    return comkit::Return(result, [&] { return m_topicFilter.As<IRawEventFilter>(); });
}

HRESULT RawEventConfig::get_MessageContent(IRawEventFilter** result)
{
    return comkit::Return(result, [&] { return m_messageFilter.As<IRawEventFilter>(); });
}

HRESULT RawEventConfig::get_Properties(BSTR* result)
{
    if (!result)
        return E_POINTER;
    *result = nullptr;
    const auto device = m_devProxy ? m_devProxy->GetDevice() : nullptr;
    if (!device)
        return E_UNEXPECTED;
    return comkit::Return(result, [&] { return comkit::Bstr::FromUtf8(device->GetDeviceInfo().eventProperties); });
}

const comkit::DispatchTable<RawEventConfig>& RawEventConfig::Table(comkit::For<IRawEventConfig>)
{
    using D = RawEventConfig;
    static constexpr comkit::DispatchName names[] = {
        {L"TopicExpression", 1}, {L"ppTopicExpression", 0}, {L"get_TopicExpression", 1},
        {L"MessageContent", 2},  {L"ppMessageContent", 0},  {L"get_MessageContent", 2},
        {L"Properties", 3},      {L"ppProperties", 0},      {L"get_Properties", 3}};
    static constexpr comkit::DispatchMember<D> members[] = {comkit::Member<D, 1, &D::get_TopicExpression>(),
                                                            comkit::Member<D, 2, &D::get_MessageContent>(),
                                                            comkit::Member<D, 3, &D::get_Properties>()};
    static constexpr comkit::DispatchTable<D> table{names, members};
    return table;
}

} // namespace onviftqv
