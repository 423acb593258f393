// Native stand-ins of the system's cryptography, over OpenSSL's libcrypto, with CNG's status codes. A hash object is
// placed in the caller's working memory, as CNG places it, so that a hash used after its memory is freed shows under
// the address sanitizer.

#include "zebbase/platform/crypto.h"

#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <cstring>
#include <new>
#include <string_view>

namespace zebbase::platform {
namespace {

constexpr CryptoStatus StatusInvalidHandle = static_cast<CryptoStatus>(0xC0000008);
constexpr CryptoStatus StatusInvalidParameter = static_cast<CryptoStatus>(0xC000000D);
constexpr CryptoStatus StatusBufferTooSmall = static_cast<CryptoStatus>(0xC0000023);
constexpr CryptoStatus StatusNotFound = static_cast<CryptoStatus>(0xC0000225);
constexpr CryptoStatus StatusInvalidSignature = static_cast<CryptoStatus>(0xC000A000);
// A blob begins with the bytes 52 53 41 31, which ReadLittleEndian turns into this value.
constexpr uint32_t RsaPublicMagic = 0x31415352; // "RSA1"
constexpr uint32_t RsaBlobHeader = 24;
// The key lengths that the system's RSA provider supports.
constexpr int MinRsaBits = 512, MaxRsaBits = 16384;

// The digest also tells the two kinds of handle apart: the hash functions refuse a null one, and
// ImportRsaPublicKey refuses any other.
struct Algorithm {
    const EVP_MD* digest; // null for RSA
};

// The object lies in the caller's memory but its context is allocated by OpenSSL, so
// DestroyCryptoHash must run before that memory is freed.
struct HashObject {
    static constexpr uint32_t Alive = 0x48415348;
    uint32_t magic = Alive;
    // Once set, it bars both further data and a second finish; the hash can then only be
    // destroyed.
    bool finished = false;
    EVP_MD_CTX* context = nullptr;
};

struct Key {
    EVP_PKEY* key;
};

// Names must match exactly, case included. "RSA" gives null like an unknown name, so
// OpenCryptoAlgorithm has to check for it separately.
const EVP_MD* DigestNamed(std::wstring_view name)
{
    if (name == L"MD5")
        return EVP_md5();
    if (name == L"SHA1")
        return EVP_sha1();
    if (name == L"SHA256")
        return EVP_sha256();
    return nullptr;
}

// A null handle and one without the mark both come back as null, which leaves the callers a single
// check.
HashObject* Live(CryptoHash hash)
{
    auto* object = static_cast<HashObject*>(hash);
    return object && object->magic == HashObject::Alive ? object : nullptr;
}

uint32_t ReadLittleEndian(const uint8_t* p)
{
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

// The caller owns the key returned, and null stands for any failure. Both numbers are read with
// their most significant byte first.
EVP_PKEY* RsaKey(const uint8_t* exponent, uint32_t exponentLength, const uint8_t* modulus, uint32_t modulusLength)
{
    BIGNUM* n = BN_bin2bn(modulus, static_cast<int>(modulusLength), nullptr);
    BIGNUM* e = BN_bin2bn(exponent, static_cast<int>(exponentLength), nullptr);
    OSSL_PARAM_BLD* builder = OSSL_PARAM_BLD_new();
    OSSL_PARAM* params = nullptr;
    EVP_PKEY* key = nullptr;
    EVP_PKEY_CTX* context = EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr);
    // The order of the chain matters: each step runs only if those before it succeeded, so no null
    // number is measured and params is set before its use. The size is that of the number, not of
    // its bytes: a modulus of 64 bytes that begins 00 80 has 504 bits and is refused.
    if (n && e && BN_num_bits(n) >= MinRsaBits && BN_num_bits(n) <= MaxRsaBits && builder && context &&
        OSSL_PARAM_BLD_push_BN(builder, OSSL_PKEY_PARAM_RSA_N, n) &&
        OSSL_PARAM_BLD_push_BN(builder, OSSL_PKEY_PARAM_RSA_E, e) && (params = OSSL_PARAM_BLD_to_param(builder)) &&
        EVP_PKEY_fromdata_init(context) == 1)
        EVP_PKEY_fromdata(context, &key, EVP_PKEY_PUBLIC_KEY, params);
    // Success and failure share this clean-up, as each of these functions accepts null. The
    // numbers go after the builder, which refers to them.
    EVP_PKEY_CTX_free(context);
    OSSL_PARAM_free(params);
    OSSL_PARAM_BLD_free(builder);
    BN_free(e);
    BN_free(n);
    return key;
}

} // namespace

CryptoStatus OpenCryptoAlgorithm(CryptoAlgorithm& algorithm, const wchar_t* name)
{
    algorithm = nullptr;
    if (!name)
        return StatusInvalidParameter;
    const EVP_MD* digest = DigestNamed(name);
    if (!digest && std::wstring_view(name) != L"RSA")
        return StatusNotFound;
    algorithm = new Algorithm{digest};
    return 0;
}

CryptoStatus CloseCryptoAlgorithm(CryptoAlgorithm algorithm)
{
    if (!algorithm)
        return StatusInvalidHandle;
    delete static_cast<Algorithm*>(algorithm);
    return 0;
}

CryptoStatus GetHashObjectLength(CryptoAlgorithm algorithm, uint32_t& length)
{
    if (!algorithm || !static_cast<Algorithm*>(algorithm)->digest)
        return StatusNotFound;
    // The caller must provide at least this many bytes to CreateCryptoHash.
    length = sizeof(HashObject);
    return 0;
}

CryptoStatus GetHashDigestLength(CryptoAlgorithm algorithm, uint32_t& length)
{
    if (!algorithm || !static_cast<Algorithm*>(algorithm)->digest)
        return StatusNotFound;
    length = static_cast<uint32_t>(EVP_MD_get_size(static_cast<Algorithm*>(algorithm)->digest));
    return 0;
}

CryptoStatus CreateCryptoHash(CryptoAlgorithm algorithm, CryptoHash& hash, uint8_t* object, uint32_t objectLength)
{
    // The handle is cleared first, so a failed call doesn't leave an old one in it.
    hash = nullptr;
    if (!algorithm || !static_cast<Algorithm*>(algorithm)->digest)
        return StatusInvalidHandle;
    if (!object || objectLength < sizeof(HashObject))
        return StatusBufferTooSmall;
    // The context is made before anything is placed, so a failure here leaves the caller's memory
    // untouched.
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    if (!context || EVP_DigestInit_ex(context, static_cast<Algorithm*>(algorithm)->digest, nullptr) != 1) {
        EVP_MD_CTX_free(context);
        return StatusInvalidParameter;
    }
    auto* created = new (object) HashObject;
    created->context = context;
    hash = created;
    return 0;
}

CryptoStatus HashCryptoData(CryptoHash hash, const uint8_t* data, uint32_t length)
{
    HashObject* object = Live(hash);
    if (!object || object->finished)
        return StatusInvalidHandle;
    // Null data is accepted with a length of 0, which adds nothing to the hash.
    if (length && !data)
        return StatusInvalidParameter;
    return EVP_DigestUpdate(object->context, data, length) == 1 ? 0 : StatusInvalidParameter;
}

CryptoStatus FinishCryptoHash(CryptoHash hash, uint8_t* digest, uint32_t digestLength)
{
    HashObject* object = Live(hash);
    if (!object || object->finished)
        return StatusInvalidHandle;
    // The length must be exact: SHA256 takes 32, and neither 20 nor 64. A call refused here leaves
    // the hash unfinished, so it can be repeated with the right length.
    if (!digest || digestLength != static_cast<uint32_t>(EVP_MD_CTX_get_size(object->context)))
        return StatusInvalidParameter;
    // The mark is set before the digest is made, so the hash counts as finished even if that
    // fails.
    object->finished = true;
    return EVP_DigestFinal_ex(object->context, digest, nullptr) == 1 ? 0 : StatusInvalidParameter;
}

CryptoStatus DestroyCryptoHash(CryptoHash hash)
{
    HashObject* object = Live(hash);
    if (!object)
        return StatusInvalidHandle;
    EVP_MD_CTX_free(object->context);
    object->magic = 0;
    // The destructor is called by hand, without a delete, because the memory belongs to the
    // caller.
    object->~HashObject();
    return 0;
}

CryptoStatus ImportRsaPublicKey(CryptoAlgorithm rsa, CryptoKey& key, const uint8_t* blob, uint32_t blobLength)
{
    key = nullptr;
    if (!rsa || static_cast<Algorithm*>(rsa)->digest)
        return StatusInvalidHandle;
    if (!blob || blobLength < RsaBlobHeader || ReadLittleEndian(blob) != RsaPublicMagic)
        return StatusInvalidParameter;
    // The lengths are held in 64 bits so that their sum can't wrap. With 0xFFFFFFFF and 25, a
    // 32-bit sum with the header would be 48 and fit a blob of 48 bytes; here it is 4294967344 and
    // is refused.
    const uint64_t exponentLength = ReadLittleEndian(blob + 8), modulusLength = ReadLittleEndian(blob + 12);
    if (exponentLength == 0 || modulusLength == 0 || RsaBlobHeader + exponentLength + modulusLength > blobLength)
        return StatusInvalidParameter;
    // The exponent comes first and the modulus right after it: with 3 and 256 bytes, the modulus
    // starts at offset 27 and the blob needs 283 bytes.
    const uint8_t* exponent = blob + RsaBlobHeader;
    EVP_PKEY* imported = RsaKey(exponent, static_cast<uint32_t>(exponentLength), exponent + exponentLength,
                                static_cast<uint32_t>(modulusLength));
    if (!imported) {
        // OpenSSL keeps its errors in a queue for each thread; what is left there could be taken
        // for the failure of a later call.
        ERR_clear_error();
        return StatusInvalidParameter;
    }
    key = new Key{imported};
    return 0;
}

// The digest is the finished hash, as nothing is hashed here, and the algorithm's name must be the
// one that the signature was made with. Once the arguments have passed, any failure is reported as
// an invalid signature.
CryptoStatus VerifyPkcs1Signature(CryptoKey key, const wchar_t* hashAlgorithm, const uint8_t* digest,
                                  uint32_t digestLength, const uint8_t* signature, uint32_t signatureLength)
{
    if (!key)
        return StatusInvalidHandle;
    const EVP_MD* md = hashAlgorithm ? DigestNamed(hashAlgorithm) : nullptr;
    if (!md || !digest || !signature)
        return StatusInvalidParameter;
    EVP_PKEY_CTX* context = EVP_PKEY_CTX_new(static_cast<Key*>(key)->key, nullptr);
    const bool verified = context && EVP_PKEY_verify_init(context) == 1 &&
                          EVP_PKEY_CTX_set_rsa_padding(context, RSA_PKCS1_PADDING) == 1 &&
                          EVP_PKEY_CTX_set_signature_md(context, md) == 1 &&
                          EVP_PKEY_verify(context, signature, signatureLength, digest, digestLength) == 1;
    EVP_PKEY_CTX_free(context);
    ERR_clear_error();
    return verified ? 0 : StatusInvalidSignature;
}

CryptoStatus DestroyCryptoKey(CryptoKey key)
{
    if (!key)
        return StatusInvalidHandle;
    EVP_PKEY_free(static_cast<Key*>(key)->key);
    delete static_cast<Key*>(key);
    return 0;
}

CertificateRead ReadSubjectPublicKey(const uint8_t* certificate, uint32_t length, SubjectPublicKey& key)
{
    // d2i_X509 moves the pointer that it is given, so it gets a copy.
    const unsigned char* p = certificate;
    X509* parsed = certificate ? d2i_X509(nullptr, &p, length) : nullptr;
    if (!parsed) {
        ERR_clear_error();
        return CertificateRead::NoContext;
    }
    const ASN1_OBJECT* algorithm = nullptr;
    const unsigned char* bits = nullptr;
    int bitsLength = 0;
    // The algorithm and the bits still belong to the parsed certificate, so both are copied into
    // the key before X509_free.
    X509_PUBKEY_get0_param(const_cast<ASN1_OBJECT**>(&algorithm), &bits, &bitsLength, nullptr,
                           X509_get_X509_PUBKEY(parsed));
    char text[128] = {};
    if (algorithm)
        OBJ_obj2txt(text, sizeof text, algorithm, 1);
    key.algorithm = text;
    key.keyBits.assign(bits, bits ? bits + bitsLength : bits);
    X509_free(parsed);
    return CertificateRead::Read;
}

} // namespace zebbase::platform
