// The host's logger: keeps every line that the proxy logs, for the tests and the stand-in host to show. Any thread;
// its lock guards the lines.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "comkit/dispatch.h"
#include "comkit/object.h"
#include "ombvopen.h"

namespace host {

struct LogLine {
    bool hasFunction; // false when the proxy passed a null text
    std::wstring function;
    LONG level;
    std::wstring message;
};

class Logger : public comkit::FreeThreadedObject<Logger, comkit::NamedDispatch<Logger, IOpenLogger>> {
public:
    HRESULT STDMETHODCALLTYPE Reserved1() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Log(LONG reserved1, BSTR function, LONG reserved2, LONG level, BSTR message) override;

    static const comkit::DispatchTable<Logger>& Table(comkit::For<IOpenLogger>);

    std::vector<LogLine> Lines() const;

private:
    mutable std::mutex m_mutex;
    std::vector<LogLine> m_lines;
};

} // namespace host
