// Finds the delimiter characters of a text, for the callers that cut tokens out of address lists and SDP lines. The
// owner fills the delimiters before it splits; one thread at a time uses a tokenizer.
#pragma once

#include "zebbase/base/inline-queue.h"

#include <cstddef>
#include <cstdint>

namespace zebbase {

class Tokenizer {
public:
    struct Delimiter {
        char character = 0;
        uint64_t matches = 0; // scratch of the scan, 0 between scans
    };
    struct Split {
        uint64_t delimiter = 0; // index in the tokenizer's order, from 0
        uint64_t position = 0;  // just after the delimiter, plus the position base
    };
    using Delimiters = InlineQueue<Delimiter, 4>;
    using Splits = InlineQueue<Split, 4>;

    void AddDelimiter(char character) { m_delimiters.EmplaceBack().character = character; }

    // The splits are grouped by delimiter, in the order of the delimiters, and by position within each group.
    Splits Split(const char* text, size_t length);

    // Appends the splits of the text to out; the positions count from the position base.
    void Scan(const char* text, size_t length, Splits& out);

    Delimiters m_delimiters;
    uint64_t m_positionBase = 0;
};

} // namespace zebbase
