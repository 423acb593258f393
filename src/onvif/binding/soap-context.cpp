#include "onvif/binding/soap-context.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "onvif/binding/table-binding.h"

namespace ONVIF {

namespace {

// The reader is handed the body in small pieces, so that attribute names are counted before many pile up: the
// runtime looks up each attribute among all names seen so far.
constexpr std::size_t kReceiveChunk = 4096;

SoapContext* Owner(soap* s)
{
    return static_cast<SoapContext*>(s->user);
}

} // namespace

void SoapContext::Free::operator()(soap* s) const
{
    soap_destroy(s);
    soap_end(s);
    soap_free(s);
}

SoapContext::SoapContext(const Namespace* namespaces)
    : m_soap(soap_new2(SOAP_ENC_PLAIN | SOAP_C_UTFSTRING, SOAP_IO_BUFFER | SOAP_C_UTFSTRING))
{
    if (!m_soap)
        throw std::bad_alloc();
    soap* s = m_soap.get();
    s->user = this;
    s->fsend = Send;
    s->frecv = Receive;
    s->sendfd = -1;
    s->recvfd = -1;
    s->maxlevel = TableBinding::kMaxNesting;
    soap_set_namespaces(s, namespaces);
}

SoapContext::~SoapContext() = default;

int SoapContext::Send(soap* s, const char* data, std::size_t size)
{
    auto* self = Owner(s);
    try {
        self->m_output.append(data, size);
    } catch (const std::bad_alloc&) {
        self->m_outputFailed = true;
        return SOAP_EOM;
    }
    return SOAP_OK;
}

std::size_t SoapContext::Receive(soap* s, char* buffer, std::size_t size)
{
    auto* self = Owner(s);
    if (self->AttributeNames() > TableBinding::kMaxAttributeNames)
        return 0;
    const std::size_t count = std::min({size, kReceiveChunk, self->m_input.size() - self->m_position});
    std::memcpy(buffer, self->m_input.data() + self->m_position, count);
    self->m_position += count;
    return count;
}

int SoapContext::AttributeNames() const
{
    int count = 0;
    for (const struct soap_attribute* attribute = m_soap->attributes; attribute; attribute = attribute->next)
        ++count;
    return count;
}

void SoapContext::Begin()
{
    soap* s = m_soap.get();
    soap_end(s);
    soap_begin(s);
    // soap_begin sets the SOAP encoding style, which a literal message must not name.
    s->encodingStyle = nullptr;
    s->header = nullptr;
    s->fault = nullptr;
}

int SoapContext::WriteEnvelope(const _SOAP_ENV__Header* header, std::uint32_t operation, const void* wrapper,
                               std::string& out)
{
    if (operation >= static_cast<std::uint32_t>(TableBinding::kOperationCount))
        return m_soap->error = SOAP_TYPE;
    return WriteMessage(header, TableBinding::OperationTable[operation].requestType, wrapper, out);
}

int SoapContext::WriteMessage(const _SOAP_ENV__Header* header, int wrapperType, const void* wrapper, std::string& out)
{
    soap* s = m_soap.get();
    Begin();
    m_output.clear();
    m_outputFailed = false;
    s->header = reinterpret_cast<SOAP_ENV__Header*>(const_cast<_SOAP_ENV__Header*>(header));
    const bool failed = soap_begin_send(s) || soap_envelope_begin_out(s) || soap_putheader(s) ||
                        soap_body_begin_out(s) || TableBinding::PutElement(s, nullptr, 0, wrapper, "", wrapperType) ||
                        soap_body_end_out(s) || soap_envelope_end_out(s) || soap_end_send(s);
    s->header = nullptr;
    if (failed || m_outputFailed)
        return s->error ? s->error : SOAP_EOM;
    out = std::move(m_output);
    m_output.clear();
    return SOAP_OK;
}

int SoapContext::BeginEnvelope(std::string_view body)
{
    soap* s = m_soap.get();
    Begin();
    m_input = body;
    m_position = 0;
    if (soap_begin_recv(s) || soap_envelope_begin_in(s))
        return s->error;
    // The runtime also takes XML that has no envelope at all.
    if (s->version != 2)
        return s->error = SOAP_VERSIONMISMATCH;
    if (soap_recv_header(s) || soap_body_begin_in(s))
        return s->error;
    return SOAP_OK;
}

void* SoapContext::ReadResponse(std::uint32_t operation)
{
    if (operation >= static_cast<std::uint32_t>(TableBinding::kOperationCount) ||
        TableBinding::OperationTable[operation].responseType < 0) {
        m_soap->error = SOAP_TYPE;
        return nullptr;
    }
    const auto& row = TableBinding::OperationTable[operation];
    return TableBinding::ReadStruct(m_soap.get(), row.response, nullptr, nullptr, row.responseType);
}

void* SoapContext::ReadMessage(int wrapperType)
{
    soap* s = m_soap.get();
    const auto& row = TableBinding::TypeTable[wrapperType];
    if (row.index < 0) {
        s->error = SOAP_TYPE;
        return nullptr;
    }
    const auto& member = TableBinding::MemberTable[row.index];
    auto* wrapper = static_cast<char*>(soap_malloc(s, row.size));
    if (!wrapper)
        return nullptr;
    std::memset(wrapper, 0, row.size);
    if (!TableBinding::ReadStruct(s, member.name, wrapper + member.offset, nullptr, member.type))
        return nullptr;
    return wrapper;
}

const _SOAP_ENV__Fault* SoapContext::ReadFault()
{
    if (soap_getfault(m_soap.get()))
        return nullptr;
    return reinterpret_cast<const _SOAP_ENV__Fault*>(m_soap->fault);
}

const _SOAP_ENV__Header* SoapContext::Header() const
{
    return reinterpret_cast<const _SOAP_ENV__Header*>(m_soap->header);
}

void SoapContext::End()
{
    Begin();
    m_input = {};
    m_position = 0;
}

} // namespace ONVIF
