// Checks RSASSA-PKCS1-v1_5 signatures (RFC 8017 8.2) over the SHA-1 digest of a transmitted hash, with an RSA public
// key given as the system's RSAPUBLICBLOB, on the system's cryptography. A failed call of the system other than a
// refused key leaves it for good in an error state, in which every check fails. It belongs to one stream's
// calculator and has no lock.
#pragma once

#include "zebmm/watermark/hash-calculator-bcrypt.h"
#include "zebmm/watermark/signature-checker-base.h"

namespace zebmm::rtp {

class SignatureCheckerBCrypt : public SignatureCheckerBase {
public:
    // "RSA" and "SHA1".
    SignatureCheckerBCrypt(std::uint64_t logInstance, const wchar_t* signatureAlgorithm, const wchar_t* hashAlgorithm);
    SignatureCheckerBCrypt(const SignatureCheckerBCrypt&) = delete;
    SignatureCheckerBCrypt& operator=(const SignatureCheckerBCrypt&) = delete;
    ~SignatureCheckerBCrypt() override;

    bool Check(const std::uint8_t* hash, std::size_t hashLength, const std::uint8_t* signature,
               std::size_t signatureLength, const std::uint8_t* publicKey, std::size_t publicKeyLength) override;

    bool HasError() const { return m_status < 0 || m_digest.HasError(); }

private:
    const std::uint64_t m_logInstance;
    HashCalculatorBCrypt m_digest;
    zebbase::platform::CryptoStatus m_status = 0;
    zebbase::platform::CryptoAlgorithm m_algorithm = nullptr;
    const wchar_t* m_hashAlgorithm;
};

} // namespace zebmm::rtp
