/*
 * Walks the whole text once per delimiter, which is what groups the results.
 */
#include "zebbase/text/tokenizer.h"

namespace zebbase {

Tokenizer::Splits Tokenizer::Split(const char* text, size_t length)
{
    // Drops a base set earlier; only a direct Scan uses one.
    m_positionBase = 0;
    Splits splits;
    Scan(text, length, splits);
    return splits;
}

void Tokenizer::Scan(const char* text, size_t length, Splits& out)
{
    uint64_t index = 0;
    for (Delimiter& delimiter : m_delimiters) {
        for (size_t i = 0; i < length; ++i) {
            if (text[i] != delimiter.character)
                continue;
            ++delimiter.matches;
            // With base 0, the ";" in "a;b" gives position 2, where the next token starts.
            out.PushBack({index, m_positionBase + i + 1});
        }
        delimiter.matches = 0;
        ++index;
    }
}

} // namespace zebbase
