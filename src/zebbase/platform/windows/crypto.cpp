/*
 * Thin wrappers over CNG for hashing and RSA verification, plus a CryptoAPI reader for a
 * certificate's public key. To hash, open an algorithm, ask for its object and digest lengths,
 * create the hash in a buffer of that size, feed it data, finish it and destroy it. To verify,
 * import a key under an RSA algorithm handle and check the digest against the signature. CNG's
 * status is passed back unchanged, and a failed open, create or import leaves a null handle.
 */
#include "zebbase/platform/crypto.h"

#include <windows.h>

#include <bcrypt.h>
#include <wincrypt.h>

namespace zebbase::platform {

CryptoStatus OpenCryptoAlgorithm(CryptoAlgorithm& algorithm, const wchar_t* name)
{
    BCRYPT_ALG_HANDLE handle = nullptr;
    const NTSTATUS status = BCryptOpenAlgorithmProvider(&handle, name, nullptr, 0);
    // Tests the sign and not for zero, since NTSTATUS success codes may be positive.
    algorithm = status >= 0 ? handle : nullptr;
    return status;
}

CryptoStatus CloseCryptoAlgorithm(CryptoAlgorithm algorithm)
{
    return BCryptCloseAlgorithmProvider(algorithm, 0);
}

namespace {

CryptoStatus GetLength(CryptoAlgorithm algorithm, const wchar_t* property, uint32_t& length)
{
    DWORD value = 0;
    ULONG written = 0;
    const NTSTATUS status =
        BCryptGetProperty(algorithm, property, reinterpret_cast<PUCHAR>(&value), sizeof value, &written, 0);
    length = value;
    return status;
}

} // namespace

CryptoStatus GetHashObjectLength(CryptoAlgorithm algorithm, uint32_t& length)
{
    return GetLength(algorithm, BCRYPT_OBJECT_LENGTH, length);
}

CryptoStatus GetHashDigestLength(CryptoAlgorithm algorithm, uint32_t& length)
{
    return GetLength(algorithm, BCRYPT_HASH_LENGTH, length);
}

// No secret is passed, so this is a plain digest and not an HMAC. Flags of 0 make the hash
// single-use: after FinishCryptoHash it can only be destroyed.
CryptoStatus CreateCryptoHash(CryptoAlgorithm algorithm, CryptoHash& hash, uint8_t* object, uint32_t objectLength)
{
    BCRYPT_HASH_HANDLE handle = nullptr;
    const NTSTATUS status = BCryptCreateHash(algorithm, &handle, object, objectLength, nullptr, 0, 0);
    hash = status >= 0 ? handle : nullptr;
    return status;
}

CryptoStatus HashCryptoData(CryptoHash hash, const uint8_t* data, uint32_t length)
{
    return BCryptHashData(hash, const_cast<PUCHAR>(data), length, 0);
}

// CNG requires digestLength to be exactly the algorithm's digest length, 32 for SHA256.
CryptoStatus FinishCryptoHash(CryptoHash hash, uint8_t* digest, uint32_t digestLength)
{
    return BCryptFinishHash(hash, digest, digestLength, 0);
}

CryptoStatus DestroyCryptoHash(CryptoHash hash)
{
    return BCryptDestroyHash(hash);
}

CryptoStatus ImportRsaPublicKey(CryptoAlgorithm rsa, CryptoKey& key, const uint8_t* blob, uint32_t blobLength)
{
    BCRYPT_KEY_HANDLE handle = nullptr;
    const NTSTATUS status =
        BCryptImportKeyPair(rsa, nullptr, BCRYPT_RSAPUBLIC_BLOB, &handle, const_cast<PUCHAR>(blob), blobLength, 0);
    key = status >= 0 ? handle : nullptr;
    return status;
}

CryptoStatus VerifyPkcs1Signature(CryptoKey key, const wchar_t* hashAlgorithm, const uint8_t* digest,
                                  uint32_t digestLength, const uint8_t* signature, uint32_t signatureLength)
{
    // The signature's padding encodes which hash was used, so a signature made with another
    // algorithm fails even when the digest bytes are right.
    BCRYPT_PKCS1_PADDING_INFO padding{hashAlgorithm};
    return BCryptVerifySignature(key, &padding, const_cast<PUCHAR>(digest), digestLength, const_cast<PUCHAR>(signature),
                                 signatureLength, BCRYPT_PAD_PKCS1);
}

CryptoStatus DestroyCryptoKey(CryptoKey key)
{
    return BCryptDestroyKey(key);
}

// Fills key only when the result is Read; otherwise it keeps what the caller had in it.
CertificateRead ReadSubjectPublicKey(const uint8_t* certificate, uint32_t length, SubjectPublicKey& key)
{
    const CERT_CONTEXT* context = CertCreateCertificateContext(X509_ASN_ENCODING, certificate, length);
    if (!context)
        return CertificateRead::NoContext;
    CertificateRead result = CertificateRead::NoInfo;
    if (const CERT_INFO* info = context->pCertInfo) {
        const CERT_PUBLIC_KEY_INFO& subject = info->SubjectPublicKeyInfo;
        key.algorithm = subject.Algorithm.pszObjId ? subject.Algorithm.pszObjId : "";
        const BYTE* bits = subject.PublicKey.pbData;
        // Copied because the pointers lead into the context, which is freed below. Null bits give
        // an empty range and so an empty key.
        key.keyBits.assign(bits, bits ? bits + subject.PublicKey.cbData : bits);
        result = CertificateRead::Read;
    }
    CertFreeCertificateContext(context);
    return result;
}

} // namespace zebbase::platform
