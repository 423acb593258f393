// Makes frames over buffer objects of the host's core. Shared by every stream; it keeps nothing but the core, so
// concurrent calls need no lock.
#pragma once

#include "comkit/ptr.h"
#include "ombvopen.h"
#include "zebmm/media/encoded-frame.h"

namespace zebmm::com {

class OMBVEncodedFrameFactory final : public IEncodedFrameFactory {
public:
    explicit OMBVEncodedFrameFactory(IOpenCore* core) : m_core(core) {}

    // None when the host gives no buffer, or a buffer without a writer.
    std::shared_ptr<AppendableEncodedFrame> CreateFrame() override;

private:
    comkit::Ptr<IOpenCore> m_core;
};

} // namespace zebmm::com
