// Computes MD5, SHA-1 or SHA-256 digests with the system's cryptography, one after another: the first Add after a
// Finalize starts the next digest. Any failed call of the system leaves it for good in an error state, in which Add
// and Finalize refuse. It belongs to one calculator or checker of one stream and has no lock.
#pragma once

#include "zebbase/platform/crypto.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zebmm::rtp {

class HashCalculatorBCrypt {
public:
    // algorithm: "MD5", "SHA1" or "SHA256".
    HashCalculatorBCrypt(std::uint64_t logInstance, const wchar_t* algorithm);
    HashCalculatorBCrypt(const HashCalculatorBCrypt&) = delete;
    HashCalculatorBCrypt& operator=(const HashCalculatorBCrypt&) = delete;
    virtual ~HashCalculatorBCrypt();

    bool Add(const std::uint8_t* data, std::size_t length);
    bool Finalize();

    bool HasError() const { return m_status < 0; }
    // Data has been added since the last Finalize.
    bool IsActive() const { return !m_finalized && m_hash && m_status >= 0; }
    std::size_t GetHashLength() const { return m_digest.size(); }
    const std::uint8_t* GetHash() const { return m_digest.data(); }
    zebbase::platform::CryptoStatus GetStatus() const { return m_status; }

private:
    bool m_finalized = false;
    zebbase::platform::CryptoStatus m_status = 0;
    zebbase::platform::CryptoAlgorithm m_algorithm = nullptr;
    zebbase::platform::CryptoHash m_hash = nullptr;
    std::vector<std::uint8_t> m_hashObject; // the system's working memory for m_hash, which it outlives
    std::vector<std::uint8_t> m_digest;
    const std::uint64_t m_logInstance;
};

} // namespace zebmm::rtp
