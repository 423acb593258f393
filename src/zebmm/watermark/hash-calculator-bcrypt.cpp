/*
 * Opens the algorithm and sizes both buffers once, then creates the system's hash object lazily in
 * Add. Finalize fills the digest but leaves the used hash object in place; the next Add destroys
 * it and creates a new one. Each system call made by these three stores its result in m_status,
 * which gates the later calls.
 */
#include "zebmm/watermark/hash-calculator-bcrypt.h"

#include "zebbase/log/log-statement.h"

#include <algorithm>
#include <string>

namespace zebmm::rtp {

namespace platform = zebbase::platform;

HashCalculatorBCrypt::HashCalculatorBCrypt(std::uint64_t logInstance, const wchar_t* algorithm)
    : m_logInstance(logInstance)
{
    m_status = platform::OpenCryptoAlgorithm(m_algorithm, algorithm);
    if (m_status < 0) {
        const std::wstring name = algorithm ? algorithm : L"";
        ZEBBASE_LOG_FOR(m_logInstance, 2,
                        "Error: Failed to open algorithm provider for " << std::string(name.begin(), name.end())
                                                                        << ", status " << m_status);
        return;
    }
    // One variable serves two queries, so the working memory has to be resized before the digest
    // length overwrites it.
    std::uint32_t length = 0;
    m_status = platform::GetHashObjectLength(m_algorithm, length);
    if (m_status < 0) {
        ZEBBASE_LOG_FOR(m_logInstance, 2, "Error: Failed to calculate size of hash object, status " << m_status);
        return;
    }
    m_hashObject.resize(length);
    m_status = platform::GetHashDigestLength(m_algorithm, length);
    if (m_status < 0) {
        ZEBBASE_LOG_FOR(m_logInstance, 2, "Error: Failed to calculate length of hash, status " << m_status);
        return;
    }
    m_digest.resize(length);
}

// The hash goes before its algorithm is closed; its working memory is a member and is freed only
// after this body.
HashCalculatorBCrypt::~HashCalculatorBCrypt()
{
    if (m_hash)
        platform::DestroyCryptoHash(m_hash);
    if (m_algorithm)
        platform::CloseCryptoAlgorithm(m_algorithm);
}

bool HashCalculatorBCrypt::Add(const std::uint8_t* data, std::size_t length)
{
    if (m_status < 0) {
        ZEBBASE_LOG_FOR(m_logInstance, 2, "Error: Ignoring add in error state, status " << m_status);
        return false;
    }
    if (m_finalized) {
        if (m_hash) {
            m_status = platform::DestroyCryptoHash(m_hash);
            // Cleared before the status check, so that the destructor does not destroy the same
            // hash again.
            m_hash = nullptr;
            if (m_status < 0) {
                ZEBBASE_LOG_FOR(m_logInstance, 2, "Error: Failed to destroy hash object, status " << m_status);
                return false;
            }
        }
        m_finalized = false;
    }
    if (!m_hash) {
        // The hash works inside m_hashObject, which must not be resized or moved while m_hash
        // exists.
        m_status = platform::CreateCryptoHash(m_algorithm, m_hash, m_hashObject.data(),
                                              static_cast<std::uint32_t>(m_hashObject.size()));
        if (m_status < 0) {
            m_hash = nullptr;
            ZEBBASE_LOG_FOR(m_logInstance, 2, "Error: Failed to create hash object, status " << m_status);
            return false;
        }
    }
    static const std::uint8_t nothing = 0;
    // Null input counts as empty. The loop still makes one call with length 0, so an empty Add
    // followed by Finalize yields the digest of no data.
    if (!data)
        data = &nothing, length = 0;
    // The system takes 32-bit lengths.
    do {
        // On a 64-bit build, 5 GiB is hashed as 4294967295 bytes and then 1073741825.
        const auto chunk = static_cast<std::uint32_t>(std::min<std::size_t>(length, UINT32_MAX));
        m_status = platform::HashCryptoData(m_hash, data, chunk);
        if (m_status < 0) {
            ZEBBASE_LOG_FOR(m_logInstance, 2, "Error: Failed to hash data, status " << m_status);
            return false;
        }
        data += chunk;
        length -= chunk;
    } while (length > 0);
    return true;
}

bool HashCalculatorBCrypt::Finalize()
{
    // This refusal leaves m_status alone, so a later Add can still work if no system call has
    // failed.
    if (!IsActive()) {
        ZEBBASE_LOG_FOR(m_logInstance, 2,
                        "Error: Failed to finalize hash object because no data has been hashed so far");
        return false;
    }
    m_status = platform::FinishCryptoHash(m_hash, m_digest.data(), static_cast<std::uint32_t>(m_digest.size()));
    // Set even on failure, because a finished hash takes no more data. The digest stays readable
    // until the next Finalize writes over it.
    m_finalized = true;
    if (m_status < 0) {
        ZEBBASE_LOG_FOR(m_logInstance, 2, "Error: Failed to finalize hash object, status " << m_status);
        return false;
    }
    return true;
}

} // namespace zebmm::rtp
