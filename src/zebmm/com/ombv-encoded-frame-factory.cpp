#include "zebmm/com/ombv-encoded-frame-factory.h"

#include "zebmm/com/ombv-appendable-encoded-frame.h"

namespace zebmm::com {

std::shared_ptr<AppendableEncodedFrame> OMBVEncodedFrameFactory::CreateFrame()
{
    comkit::Ptr<IUnknown> buffer;
    if (!m_core || FAILED(m_core->CreateBuffer(buffer.Put())))
        return nullptr;
    return OMBVAppendableEncodedFrame::Create(buffer.Get());
}

} // namespace zebmm::com
