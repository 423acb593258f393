// Decodes the frame-based metadata that a video stream carries in SEI messages of the kind user data unregistered:
// after a 16-byte identifier, a run of tag packets (type u16, length u16, payload; all big-endian), nested records
// included. Also the conversion of NTP times, which the streaming client uses for RTCP sender reports. Plain functions
// of the calling thread's data.
#pragma once

#include "zebbase/io/raw-in-memory-stream.h"
#include "zebbase/time/time.h"
#include "zebmm/parser/frame-based-metadata.h"
#include "zebmm/parser/transaction-reader.h"

#include <cstdint>

namespace zebmm {

// 40F7166B-B95D-4746-ACDC-0132AD6785E2, which marks the carriage.
extern const std::uint8_t kFrameBasedMetaDataId[16];

constexpr std::uint64_t kUnboundedRemaining = ~std::uint64_t{0};
constexpr std::uint64_t kMaxMetaDataNesting = 16;

// Decodes from the stream's position to its end into a fresh record and merges that into the target, also when
// decoding stopped on short input.
void ApplyFrameBasedMetaData(const zebbase::io::ReaderPtr& stream, FrameBasedMetaData& target);

// Decodes tag packets into metaData, consuming at most remaining bytes; depth counts the nesting.
void DeserializeFrameBasedMetaData(GenericTypeReaderWithTransactions<1>& reader, FrameBasedMetaData& metaData,
                                   std::uint64_t remaining, std::uint64_t depth);

// Seconds since 1900-01-01 00:00:00 UTC, rounded to 0.2 ms.
zebbase::Time TimeFromNtpSeconds(double seconds, std::uint32_t uncertaintyMs);

} // namespace zebmm
