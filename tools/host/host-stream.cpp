#include "host/host-stream.h"

namespace host {

Stream::Stream(IUnknown* stream)
{
    comkit::Check(stream->QueryInterface(__uuidof(IDataStream), m_stream.PutVoid()));
}

} // namespace host
