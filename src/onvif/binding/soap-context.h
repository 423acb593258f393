// One gSOAP context set up to write a message into a string and to read one from a body in memory; it never touches a
// socket or the process's standard streams. What it reads lives in its arena until the next Begin or its end. One
// thread uses a context at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include <stdsoap2.h>

#include "onvif/binding/tables.h"

namespace ONVIF {

struct _SOAP_ENV__Fault;
struct _SOAP_ENV__Header;

class SoapContext {
public:
    explicit SoapContext(const Namespace* namespaces = TableBinding::NamespaceTable);
    ~SoapContext();
    SoapContext(const SoapContext&) = delete;
    SoapContext& operator=(const SoapContext&) = delete;

    soap* Get() { return m_soap.get(); }
    int Error() const { return m_soap->error; }

    // A SOAP 1.2 envelope with the header, when there is one, and the operation's request wrapper as its body.
    // Returns 0 and the envelope, or the gSOAP error.
    int WriteEnvelope(const _SOAP_ENV__Header* header, std::uint32_t operation, const void* wrapper, std::string& out);
    // The same for a body given by its wrapper's type row (a one-way message).
    int WriteMessage(const _SOAP_ENV__Header* header, int wrapperType, const void* wrapper, std::string& out);

    // Starts reading a SOAP 1.2 envelope from the body: its start, its header when there is one, and the body's start.
    // The body must stay alive until reading ends. Returns 0 or the gSOAP error.
    int BeginEnvelope(std::string_view body);
    // After BeginEnvelope: the operation's response record, or null with Error() set.
    void* ReadResponse(std::uint32_t operation);
    // After BeginEnvelope: a one-way message, by its wrapper's type row; null when the body holds another one.
    void* ReadMessage(int wrapperType);
    // After BeginEnvelope: the SOAP fault, or null.
    const _SOAP_ENV__Fault* ReadFault();
    // The header that BeginEnvelope read, or null.
    const _SOAP_ENV__Header* Header() const;

    // Frees what was read.
    void End();

private:
    static int Send(soap* s, const char* data, std::size_t size);
    static std::size_t Receive(soap* s, char* buffer, std::size_t size);
    void Begin();
    int AttributeNames() const;

    struct Free {
        void operator()(soap* s) const;
    };
    std::unique_ptr<soap, Free> m_soap;
    std::string m_output;
    bool m_outputFailed = false;
    std::string_view m_input;
    std::size_t m_position = 0;
};

} // namespace ONVIF
