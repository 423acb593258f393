/*
 * Decodes the DER bytes of an RSA public key and lays them out as the flat blob that the system
 * imports. ReadItem takes one item off the front of a byte range, ReadInteger narrows that to a
 * non-empty primitive INTEGER, and RsaPublicKeyBlob goes from the outer SEQUENCE to modulus and
 * exponent before it writes anything. Items point into the caller's bytes, which must stay alive
 * during the call. A failure at any step leaves a text in error and passes up as nullopt.
 */
#include "zebmm/watermark/rsa-public-key-blob.h"

#include <algorithm>

namespace zebmm::rtp {
namespace {

constexpr unsigned kTagInteger = 0x02;
constexpr unsigned kTagSequence = 0x10;
// This bit shares the identifier octet with the tag number, so a SEQUENCE begins with 0x30, which
// is 0x20 | 0x10.
constexpr std::uint8_t kConstructed = 0x20;

// A view into the bytes that were parsed, without ownership. total is the distance from this
// item's first byte to the next item.
struct Item {
    unsigned tag;
    bool constructed;
    const std::uint8_t* content;
    std::uint64_t length;
    std::uint64_t total; // identifier, length and content
};

// One item of X.690 8.1: identifier octets (high tag numbers in at most three further octets), a definite length in
// at most four octets, then the content, which must lie within the bytes given.
std::optional<Item> ReadItem(const std::uint8_t* data, std::uint64_t size, std::string& error)
{
    // at never passes size, so size - at below cannot wrap around.
    std::uint64_t at = 0;
    if (size < 2) {
        error = "Error: Failed to parse block, invalid total item length";
        return std::nullopt;
    }
    Item item{data[0] & 0x1Fu, (data[0] & kConstructed) != 0, nullptr, 0, 0};
    ++at;
    if (item.tag == 0x1F) {
        item.tag = 0;
        // High tag numbers come in base 128, with the top bit set on each octet but the last.
        // After an identifier of 0x1F, the octets 0x81 0x00 give 1 * 128 + 0 = 128.
        for (int extra = 0;; ++extra) {
            if (extra == 3) {
                error = "Error: Failed to parse block, invalid tag format";
                return std::nullopt;
            }
            if (at >= size) {
                error = "Error: Failed to parse block, invalid total item length";
                return std::nullopt;
            }
            const std::uint8_t byte = data[at++];
            item.tag = item.tag * 128 + (byte & 0x7F);
            if (!(byte & 0x80))
                break;
        }
    }
    if (at >= size) {
        error = "Error: Failed to parse block, invalid total item length";
        return std::nullopt;
    }
    const std::uint8_t first = data[at++];
    if (first & 0x80) {
        const unsigned count = first & 0x7F;
        if (count > 4) {
            error = "Error: Failed to parse block, invalid item length";
            return std::nullopt;
        }
        if (count > size - at) {
            error = "Error: Failed to parse block, invalid total item length";
            return std::nullopt;
        }
        // The octets are big-endian: 0x82 0x01 0x0A means two length octets and a length of 1 *
        // 256 + 10 = 266. At most four octets keep the length below 2^32, so the 64-bit sums
        // cannot overflow.
        for (unsigned i = 0; i < count; ++i)
            item.length = item.length << 8 | data[at++];
    } else {
        item.length = first;
    }
    // Compared with the bytes that remain, so the content range is known to be inside the input
    // before a pointer to it is handed out.
    if (item.length > size - at) {
        error = "Error: Failed to parse block, invalid total item length";
        return std::nullopt;
    }
    item.content = data + at;
    item.total = at + item.length;
    return item;
}

std::optional<Item> ReadInteger(const std::uint8_t* data, std::uint64_t size, std::string& error)
{
    auto item = ReadItem(data, size, error);
    if (!item)
        return std::nullopt;
    if (item->tag != kTagInteger || item->constructed) {
        error = "Error: Unexpected item tag " + std::to_string(item->tag) + ", expected was 0x02 (INTEGER)";
        return std::nullopt;
    }
    if (item->length == 0) {
        error = "Error: Unexpected empty INTEGER in RSA public key";
        return std::nullopt;
    }
    return item;
}

// Writes the low 32 bits, lowest byte first: 0x31415352 becomes 52 53 41 31, the letters "RSA1".
void PutLittleEndian(std::uint8_t* p, std::uint64_t value)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

} // namespace

std::optional<std::vector<std::uint8_t>> RsaPublicKeyBlob(const std::uint8_t* keyBits, std::size_t length,
                                                          std::string& error)
{
    // A null pointer counts as zero bytes, which ReadItem refuses before it touches the data.
    const std::uint64_t size = keyBits ? length : 0;
    const auto sequence = ReadItem(keyBits, size, error);
    if (!sequence)
        return std::nullopt;
    if (sequence->tag != kTagSequence || !sequence->constructed) {
        error = "Error: Unexpected item tag " + std::to_string(sequence->tag) + ", expected was 0x10 (SEQUENCE)";
        return std::nullopt;
    }
    // Bytes left over after the SEQUENCE make the key invalid.
    if (sequence->total != size) {
        error = "Error: Unexpected public key content, parsed length " + std::to_string(sequence->total) +
                " does not match public key length " + std::to_string(size);
        return std::nullopt;
    }
    const auto modulus = ReadInteger(sequence->content, sequence->length, error);
    if (!modulus)
        return std::nullopt;
    // The exponent starts where the modulus item ends. ReadItem kept that item within the
    // SEQUENCE, so the remaining length cannot wrap; if nothing remains, ReadItem reports it.
    const auto exponent = ReadInteger(sequence->content + modulus->total, sequence->length - modulus->total, error);
    if (!exponent)
        return std::nullopt;
    if (modulus->total + exponent->total != sequence->length) {
        error = "Error: Unexpected public key content, the SEQUENCE holds more than two INTEGERs";
        return std::nullopt;
    }

    // A modulus of odd length whose first byte is 0 carries a sign byte, which the blob leaves out.
    std::uint64_t modulusLength = modulus->length;
    // A modulus of 257 bytes that starts with 0 shrinks to 256, and the header then states 2048
    // bits.
    if (modulusLength % 2 == 1 && modulus->content[0] == 0)
        --modulusLength;
    // Reached when the modulus is the single byte 0, whose length drops from 1 to 0.
    if (modulusLength == 0) {
        error = "Error: Calculated size of RSA public key object is zero";
        return std::nullopt;
    }
    // The vector starts zeroed, which already gives the two prime lengths at offsets 16 to 23
    // their value.
    std::vector<std::uint8_t> blob(kRsaBlobHeaderLength + exponent->length + modulusLength);
    PutLittleEndian(&blob[0], kRsaPublicMagic);
    PutLittleEndian(&blob[4], 8 * modulusLength);
    PutLittleEndian(&blob[8], exponent->length);
    PutLittleEndian(&blob[12], modulusLength);
    std::copy(exponent->content, exponent->content + exponent->length, blob.begin() + kRsaBlobHeaderLength);
    // The difference is 1 when the sign byte was dropped and 0 otherwise, so the copy starts at
    // the first byte that counts.
    const std::uint8_t* modulusBytes = modulus->content + (modulus->length - modulusLength);
    std::copy(modulusBytes, modulusBytes + modulusLength, blob.end() - static_cast<std::ptrdiff_t>(modulusLength));
    return blob;
}

} // namespace zebmm::rtp
