/*
 * Selects the property constant for a verdict by a switch without a default, so NotSet and values
 * outside the enumeration both reach the final 0.
 */
#include "zebmm/rtp/watermark-verdict.h"

#include "zebmm/media/encoded-frame.h"

namespace zebmm::rtp {

std::uint32_t WatermarkFlag(Watermark verdict)
{
    switch (verdict) {
    case Watermark::NotValid:
        return kPropWatermarkNotValid;
    case Watermark::Valid:
        return kPropWatermarkValid;
    case Watermark::HashValid:
        return kPropWatermarkHashValid;
    case Watermark::SignedHashValid:
        return kPropWatermarkSignedHashValid;
    case Watermark::NotSet:
        break;
    }
    return 0;
}

} // namespace zebmm::rtp
