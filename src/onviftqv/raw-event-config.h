// The raw event configuration of a device proxy: a topic filter and a message-content filter (each a text and its
// dialect) that the host may read and change, and the device's event properties as the device reported them. The
// filters are data for the host; the proxy applies neither. Any thread; each filter's mutex guards its two texts.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "comkit/dispatch.h"
#include "comkit/object.h"
#include "onvif.h"
#include "zebbase/thread/mutex.h"
#include "zebmm/com/com-helper.h"

namespace onviftqv {

class DeviceProxyInternal;

class RawEventFilter
    : public comkit::FreeThreadedObject<RawEventFilter, comkit::NamedDispatch<RawEventFilter, IRawEventFilter>> {
public:
    RawEventFilter(std::string filter, std::string dialect);

    HRESULT STDMETHODCALLTYPE get_Filter(BSTR* result) override;
    // The text is kept as UTF-8, so every character reads back unchanged.
    HRESULT STDMETHODCALLTYPE put_Filter(BSTR value) override;
    HRESULT STDMETHODCALLTYPE get_Dialect(BSTR* result) override;
    HRESULT STDMETHODCALLTYPE put_Dialect(BSTR value) override;

    static const comkit::DispatchTable<RawEventFilter>& Table(comkit::For<IRawEventFilter>);

private:
    mutable zebbase::Mutex m_mutex;
    std::string m_filter;
    std::string m_dialect;
    zebmm::com::ComHelper<RawEventFilter> m_helper{this};
};

class RawEventConfig
    : public comkit::FreeThreadedObject<RawEventConfig, comkit::NamedDispatch<RawEventConfig, IRawEventConfig>> {
public:
    // The connection current when the configuration is made, which may be none; a later Connect is not seen.
    explicit RawEventConfig(std::shared_ptr<DeviceProxyInternal> connection);

    HRESULT STDMETHODCALLTYPE get_TopicExpression(IRawEventFilter** result) override;
    HRESULT STDMETHODCALLTYPE get_MessageContent(IRawEventFilter** result) override;
    // E_UNEXPECTED without a device session.
    HRESULT STDMETHODCALLTYPE get_Properties(BSTR* result) override;

    static const comkit::DispatchTable<RawEventConfig>& Table(comkit::For<IRawEventConfig>);

private:
    comkit::Ptr<RawEventFilter> m_topicFilter;
    comkit::Ptr<RawEventFilter> m_messageFilter;
    const std::shared_ptr<DeviceProxyInternal> m_devProxy;
    zebmm::com::ComHelper<RawEventConfig> m_helper{this};
};

} // namespace onviftqv
