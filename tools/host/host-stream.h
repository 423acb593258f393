// The host's own object for a data stream that the proxy hands its core: it answers IDataStream itself, passing each
// call on, and every other interface by asking the stream. Any thread; it holds the stream and nothing else.
#pragma once

#include "comkit/object.h"
#include "rvk.h"

namespace host {

// The object's identity, apart from its IDataStream, as the identity of a host's object may be: a caller that takes
// the IUnknown for an IDataStream without asking calls into the void.
struct StreamIdentity : IUnknown {
    using ComkitIds = comkit::Ids<>;
};

class Stream : public comkit::FreeThreadedObject<Stream, StreamIdentity, IDataStream> {
public:
    // Throws comkit::Error when the object given is no data stream.
    explicit Stream(IUnknown* stream);

    HRESULT QueryOther(REFIID iid, void** out) noexcept { return m_stream->QueryInterface(iid, out); }

    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override { return m_stream->GetTypeInfoCount(count); }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, LCID locale, ITypeInfo** info) override
    {
        return m_stream->GetTypeInfo(index, locale, info);
    }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID locale, DISPID* ids) override
    {
        return m_stream->GetIDsOfNames(iid, names, count, locale, ids);
    }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID iid, LCID locale, WORD flags, DISPPARAMS* params,
                                     VARIANT* result, EXCEPINFO* exception, UINT* argument) override
    {
        return m_stream->Invoke(id, iid, locale, flags, params, result, exception, argument);
    }

    HRESULT STDMETHODCALLTYPE get_Multicast(VARIANT_BOOL* value) override { return m_stream->get_Multicast(value); }
    HRESULT STDMETHODCALLTYPE put_Multicast(VARIANT_BOOL value) override { return m_stream->put_Multicast(value); }
    HRESULT STDMETHODCALLTYPE get_Encoder(LONG* value) override { return m_stream->get_Encoder(value); }
    HRESULT STDMETHODCALLTYPE put_Encoder(LONG value) override { return m_stream->put_Encoder(value); }
    HRESULT STDMETHODCALLTYPE get_Coding(LONG* value) override { return m_stream->get_Coding(value); }
    HRESULT STDMETHODCALLTYPE put_Coding(LONG value) override { return m_stream->put_Coding(value); }
    HRESULT STDMETHODCALLTYPE get_Filter(IUnknown** value) override { return m_stream->get_Filter(value); }
    HRESULT STDMETHODCALLTYPE put_Filter(IUnknown* value) override { return m_stream->put_Filter(value); }
    HRESULT STDMETHODCALLTYPE get_Volume(LONG* value) override { return m_stream->get_Volume(value); }
    HRESULT STDMETHODCALLTYPE put_Volume(LONG value) override { return m_stream->put_Volume(value); }
    HRESULT STDMETHODCALLTYPE get_MetaDataFilter(IUnknown** value) override
    {
        return m_stream->get_MetaDataFilter(value);
    }
    HRESULT STDMETHODCALLTYPE put_MetaDataFilter(IUnknown* value) override
    {
        return m_stream->put_MetaDataFilter(value);
    }
    HRESULT STDMETHODCALLTYPE get_EnableLipSync(VARIANT_BOOL* value) override
    {
        return m_stream->get_EnableLipSync(value);
    }
    HRESULT STDMETHODCALLTYPE put_EnableLipSync(VARIANT_BOOL value) override
    {
        return m_stream->put_EnableLipSync(value);
    }
    HRESULT STDMETHODCALLTYPE get_Protocol(LONG* value) override { return m_stream->get_Protocol(value); }
    HRESULT STDMETHODCALLTYPE put_Protocol(LONG value) override { return m_stream->put_Protocol(value); }
    HRESULT STDMETHODCALLTYPE get_KeyFrameMode(LONG* value) override { return m_stream->get_KeyFrameMode(value); }
    HRESULT STDMETHODCALLTYPE put_KeyFrameMode(LONG value) override { return m_stream->put_KeyFrameMode(value); }
    HRESULT STDMETHODCALLTYPE Stop(IUnknown* filter) override { return m_stream->Stop(filter); }
    HRESULT STDMETHODCALLTYPE get_MediaType(LONG* value) override { return m_stream->get_MediaType(value); }

private:
    comkit::Ptr<IDataStream> m_stream;
};

} // namespace host
