// The RSA public key of a certificate in the form that the system's cryptography imports. The key bits are the DER
// encoding of RSAPublicKey (RFC 8017 A.1.1): SEQUENCE { modulus INTEGER, publicExponent INTEGER }. The result is a
// BCRYPT_RSAKEY_BLOB: a little-endian header of magic "RSA1", bit length, exponent length, modulus length and two zero
// prime lengths, then the exponent and the modulus, big-endian. Plain functions on bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zebmm::rtp {

constexpr std::uint32_t kRsaPublicMagic = 0x31415352;
constexpr std::size_t kRsaBlobHeaderLength = 24;

// Only one SEQUENCE of exactly two non-empty INTEGERs, which fills the key bits, makes a blob; nothing inside an
// INTEGER is read. Otherwise the reason is left in error.
std::optional<std::vector<std::uint8_t>> RsaPublicKeyBlob(const std::uint8_t* keyBits, std::size_t length,
                                                          std::string& error);

} // namespace zebmm::rtp
