// The system's cryptography: digests and RSA signature checks through CNG, and the subject public key of an X.509
// certificate through CryptoAPI. The calls keep CNG's shape, with NTSTATUS results, so that callers see the system's
// own codes. Any thread calls them; a handle is used by one thread at a time and is closed by whoever opened it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zebbase::platform {

using CryptoStatus = int32_t; // NTSTATUS: negative is an error
using CryptoAlgorithm = void*;
using CryptoHash = void*;
using CryptoKey = void*;

// "MD5", "SHA1", "SHA256" or "RSA", as CNG names them.
CryptoStatus OpenCryptoAlgorithm(CryptoAlgorithm& algorithm, const wchar_t* name);
CryptoStatus CloseCryptoAlgorithm(CryptoAlgorithm algorithm);
// The size of the working memory that a hash object of the algorithm needs, and of its digest.
CryptoStatus GetHashObjectLength(CryptoAlgorithm algorithm, uint32_t& length);
CryptoStatus GetHashDigestLength(CryptoAlgorithm algorithm, uint32_t& length);

// The hash object lives in the caller's working memory, which must outlast it.
CryptoStatus CreateCryptoHash(CryptoAlgorithm algorithm, CryptoHash& hash, uint8_t* object, uint32_t objectLength);
CryptoStatus HashCryptoData(CryptoHash hash, const uint8_t* data, uint32_t length);
CryptoStatus FinishCryptoHash(CryptoHash hash, uint8_t* digest, uint32_t digestLength);
CryptoStatus DestroyCryptoHash(CryptoHash hash);

// An RSA public key from a BCRYPT_RSAKEY_BLOB of type RSAPUBLICBLOB.
CryptoStatus ImportRsaPublicKey(CryptoAlgorithm rsa, CryptoKey& key, const uint8_t* blob, uint32_t blobLength);
// 0 when the signature is an RSASSA-PKCS1-v1_5 signature (RFC 8017 8.2) over the digest, made with hashAlgorithm.
CryptoStatus VerifyPkcs1Signature(CryptoKey key, const wchar_t* hashAlgorithm, const uint8_t* digest,
                                  uint32_t digestLength, const uint8_t* signature, uint32_t signatureLength);
CryptoStatus DestroyCryptoKey(CryptoKey key);

enum class CertificateRead {
    Read,
    NoContext, // the bytes are no DER-encoded X.509 certificate
    NoInfo,    // the certificate has no information block
};

// The subject public key of a DER certificate (RFC 5280 4.1.2.7): its algorithm as a dotted identifier and the
// contents of its bit string.
struct SubjectPublicKey {
    std::string algorithm;
    std::vector<uint8_t> keyBits;
};

CertificateRead ReadSubjectPublicKey(const uint8_t* certificate, uint32_t length, SubjectPublicKey& key);

} // namespace zebbase::platform
