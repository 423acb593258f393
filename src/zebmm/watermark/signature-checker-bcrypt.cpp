/*
 * Verifies a signature in two stages: it digests the transmitted hash once more, then checks the
 * signature against that digest with a public key imported for this one call. The algorithm
 * provider is opened in the constructor, shared by all checks and closed in the destructor.
 * m_status keeps the outcome of opening the provider and of destroying keys; together with the
 * digest's own error state it decides whether a check runs at all.
 */
#include "zebmm/watermark/signature-checker-bcrypt.h"

#include "zebbase/log/log-statement.h"

#include <cstdint>
#include <string>

namespace zebmm::rtp {

namespace platform = zebbase::platform;

// A failure to open the provider does not throw; it stays in m_status and makes each Check return
// false. The hash algorithm's name is kept as a pointer, so the string must outlive this object,
// as a literal does.
SignatureCheckerBCrypt::SignatureCheckerBCrypt(std::uint64_t logInstance, const wchar_t* signatureAlgorithm,
                                               const wchar_t* hashAlgorithm)
    : m_logInstance(logInstance), m_digest(logInstance, hashAlgorithm), m_hashAlgorithm(hashAlgorithm)
{
    m_status = platform::OpenCryptoAlgorithm(m_algorithm, signatureAlgorithm);
    if (HasError()) {
        // A null name is replaced because a std::wstring must not be built from a null pointer.
        const std::wstring name = signatureAlgorithm ? signatureAlgorithm : L"";
        ZEBBASE_LOG_FOR(m_logInstance, 2,
                        "Error: Failed to open algorithm provider for " << std::string(name.begin(), name.end())
                                                                        << ", status " << m_status);
    }
}

SignatureCheckerBCrypt::~SignatureCheckerBCrypt()
{
    if (m_algorithm)
        platform::CloseCryptoAlgorithm(m_algorithm);
}

bool SignatureCheckerBCrypt::Check(const std::uint8_t* hash, std::size_t hashLength, const std::uint8_t* signature,
                                   std::size_t signatureLength, const std::uint8_t* publicKey,
                                   std::size_t publicKeyLength)
{
    if (HasError()) {
        ZEBBASE_LOG_FOR(m_logInstance, 2, "Error: Ignoring signature check in error state, status " << m_status);
        return false;
    }
    // The signature and key lengths are cast to 32 bits further down, so larger values are refused
    // here instead of being cut short.
    if (!hash || !signature || !publicKey || hashLength == 0 || signatureLength == 0 || publicKeyLength == 0 ||
        signatureLength > UINT32_MAX || publicKeyLength > UINT32_MAX) {
        ZEBBASE_LOG_FOR(m_logInstance, 2, "Error: Invalid arguments for signature check");
        return false;
    }
    if (!m_digest.Add(hash, hashLength)) {
        ZEBBASE_LOG_FOR(m_logInstance, 2, "Error: Failed to hash transmitted hash");
        return false;
    }
    // The digest must be finalized before GetHash supplies it to the verification below.
    if (!m_digest.Finalize()) {
        ZEBBASE_LOG_FOR(m_logInstance, 2, "Error: Failed to finalize hash object for transmitted hash");
        return false;
    }

    // A key that the system refuses fails this check only: the next certificate may hold a good one.
    platform::CryptoKey key = nullptr;
    const auto imported =
        platform::ImportRsaPublicKey(m_algorithm, key, publicKey, static_cast<std::uint32_t>(publicKeyLength));
    if (imported < 0) {
        ZEBBASE_LOG_FOR(m_logInstance, 2, "Error: Failed to import RSA public key, status " << imported);
        return false;
    }
    const auto result = platform::VerifyPkcs1Signature(key, m_hashAlgorithm, m_digest.GetHash(),
                                                       static_cast<std::uint32_t>(m_digest.GetHashLength()), signature,
                                                       static_cast<std::uint32_t>(signatureLength));
    // Anything but zero counts as not verified. The result stays out of m_status, so a wrong
    // signature does not block later checks.
    const bool verified = result == 0;
    if (verified)
        ZEBBASE_LOG_FOR(m_logInstance, 0, "Signature successfully verified");
    else
        ZEBBASE_LOG_FOR(m_logInstance, 2, "Warning: Signature not verified, result " << result);
    // The key is destroyed whether or not the signature matched. If that fails, m_status turns
    // negative: this check returns false even for a good signature, and later ones stop at the
    // first test.
    m_status = platform::DestroyCryptoKey(key);
    if (HasError())
        ZEBBASE_LOG_FOR(m_logInstance, 2, "Error: Failed to destroy RSA public key, status " << m_status);
    return verified && !HasError();
}

} // namespace zebmm::rtp
