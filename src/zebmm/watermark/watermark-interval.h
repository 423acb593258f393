// A judged stretch of a stamped stream, and the certificates whose keys check its signatures, each keyed by the time
// in milliseconds from which it applies. Plain values.
#pragma once

#include "zebbase/time/time.h"
#include "zebmm/rtp/watermark-verdict.h"

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace zebmm::rtp {

struct WatermarkInterval {
    WatermarkInterval() = default;
    WatermarkInterval(const zebbase::Time& start, const zebbase::Time& end, Watermark state)
        : start(start), end(end), state(state)
    {}

    zebbase::Time start;
    zebbase::Time end;
    Watermark state = Watermark::NotSet; // NotSet: no interval
};

// One DER-encoded X.509 certificate.
using Certificate = std::shared_ptr<std::vector<std::uint8_t>>;
using CertificateMap = std::map<std::int64_t, Certificate>;

} // namespace zebmm::rtp
