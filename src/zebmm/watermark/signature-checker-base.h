// Checks a signature over a transmitted hash with a public key. One stream's calculator calls it, on the thread that
// delivers the stream's packets.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zebmm::rtp {

class SignatureCheckerBase {
public:
    virtual ~SignatureCheckerBase() = default;
    virtual bool Check(const std::uint8_t* hash, std::size_t hashLength, const std::uint8_t* signature,
                       std::size_t signatureLength, const std::uint8_t* publicKey, std::size_t publicKeyLength) = 0;
};

} // namespace zebmm::rtp
