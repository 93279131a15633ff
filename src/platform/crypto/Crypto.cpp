/*
 * Wraps OpenSSL's EVP calls as functions over byte buffers: Ed25519 keys and signatures,
 * AES-256-GCM sealing, HKDF, SHA-256 and random bytes. Each OpenSSL object lives in a unique_ptr,
 * so early returns and throws release it. Failures mostly throw Error, but verifyEd25519 answers
 * false and open answers nullopt, since bad input is an ordinary result there. What seal produces
 * is laid out as nonce, ciphertext, tag, and open relies on exactly that order.
 */
#include "platform/crypto/Crypto.h"

#include <memory>

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/pem.h>
#include <openssl/rand.h>

namespace cantavo::crypto {
namespace {

// Stateless deleters like this one let unique_ptr call the matching OpenSSL free function without
// storing a function pointer.
struct PkeyFree {
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct MdCtxFree {
    void operator()(EVP_MD_CTX* p) const { EVP_MD_CTX_free(p); }
};
struct CipherCtxFree {
    void operator()(EVP_CIPHER_CTX* p) const { EVP_CIPHER_CTX_free(p); }
};
struct KdfFree {
    void operator()(EVP_KDF* p) const { EVP_KDF_free(p); }
};
struct KdfCtxFree {
    void operator()(EVP_KDF_CTX* p) const { EVP_KDF_CTX_free(p); }
};
struct BioFree {
    void operator()(BIO* p) const { BIO_free(p); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
using MdCtx = std::unique_ptr<EVP_MD_CTX, MdCtxFree>;
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree>;

// Shared by signing and public key derivation, so both reject a seed of the wrong length before
// OpenSSL sees it.
Pkey privateKey(ByteView seed) {
    if (seed.size() != kEd25519KeySize) throw Error("An Ed25519 private key has 32 bytes.");
    Pkey key(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, seed.data(), seed.size()));
    if (!key) throw Error("The Ed25519 private key could not be read.");
    return key;
}

}  // namespace

// A key or signature of the wrong size, a key OpenSSL refuses and a signature that doesn't match
// all give the same false.
bool verifyEd25519(ByteView publicKey, ByteView message, ByteView signature) {
    if (publicKey.size() != kEd25519KeySize || signature.size() != kEd25519SignatureSize) return false;
    Pkey key(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, publicKey.data(), publicKey.size()));
    if (!key) return false;
    MdCtx ctx(EVP_MD_CTX_new());
    // The digest argument stays null because Ed25519 does its own hashing; naming one makes the
    // init fail. For the same reason the whole message goes through the one-shot call below.
    if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1) return false;
    // The result can be 1, 0 or negative, so it is compared with 1; taken as a plain truth value,
    // an error would pass as a valid signature.
    return EVP_DigestVerify(ctx.get(), signature.data(), signature.size(), message.data(), message.size()) == 1;
}

Bytes signEd25519(ByteView privateSeed, ByteView message) {
    Pkey key = privateKey(privateSeed);
    MdCtx ctx(EVP_MD_CTX_new());
    Bytes signature(kEd25519SignatureSize);
    // Goes in as the buffer's capacity and comes back as the number of bytes written, which is
    // then checked.
    std::size_t length = signature.size();
    if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
        EVP_DigestSign(ctx.get(), signature.data(), &length, message.data(), message.size()) != 1 ||
        length != kEd25519SignatureSize) {
        throw Error("The Ed25519 signature could not be made.");
    }
    return signature;
}

Bytes ed25519PublicKey(ByteView privateSeed) {
    Pkey key = privateKey(privateSeed);
    Bytes out(kEd25519KeySize);
    std::size_t length = out.size();
    if (EVP_PKEY_get_raw_public_key(key.get(), out.data(), &length) != 1 || length != kEd25519KeySize) {
        throw Error("The Ed25519 public key could not be derived.");
    }
    return out;
}

Bytes generateEd25519Seed() {
    Pkey key(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"));
    if (!key) throw Error("No Ed25519 key could be generated.");
    Bytes seed(kEd25519KeySize);
    std::size_t length = seed.size();
    if (EVP_PKEY_get_raw_private_key(key.get(), seed.data(), &length) != 1 || length != kEd25519KeySize) {
        throw Error("No Ed25519 key could be generated.");
    }
    return seed;
}

Bytes ed25519SeedFromPem(std::string_view pem) {
    // The BIO reads straight from the caller's memory without copying, so pem must stay alive
    // while bio is in use.
    std::unique_ptr<BIO, BioFree> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    if (!bio) throw Error("The private key could not be read.");
    Pkey key(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
    // The type is checked as well as the length, because other key types, such as X25519, also
    // have 32-byte raw keys.
    if (!key || EVP_PKEY_get_id(key.get()) != EVP_PKEY_ED25519)
        throw Error("The file does not hold an Ed25519 private key.");
    Bytes seed(kEd25519KeySize);
    std::size_t length = seed.size();
    if (EVP_PKEY_get_raw_private_key(key.get(), seed.data(), &length) != 1 || length != kEd25519KeySize) {
        throw Error("The file does not hold an Ed25519 private key.");
    }
    return seed;
}

// A fresh random nonce is drawn on each call, so sealing the same plaintext twice gives different
// output. The associated data is authenticated but not stored in the result; open must be given
// the same bytes again.
Bytes seal(ByteView key, ByteView plaintext, ByteView associatedData) {
    if (key.size() != kSymmetricKeySize) throw Error("A sealing key has 32 bytes.");
    Bytes out = randomBytes(kNonceSize);
    out.resize(kNonceSize + plaintext.size() + kTagSize);
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    int length = 0;
    // The order matters: the cipher is chosen first, then the nonce length, and only then are key
    // and nonce set. A null output marks associated data. The plaintext update overwrites length,
    // so the final call starts after the ciphertext, and the tag can be read only after that call.
    // With 100 bytes of plaintext, the tag starts at kNonceSize + 100.
    bool ok = ctx && EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
              EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(kNonceSize), nullptr) == 1 &&
              EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, key.data(), out.data()) == 1 &&
              (associatedData.empty() || EVP_EncryptUpdate(ctx.get(), nullptr, &length, associatedData.data(),
                                                           static_cast<int>(associatedData.size())) == 1) &&
              EVP_EncryptUpdate(ctx.get(), out.data() + kNonceSize, &length, plaintext.data(),
                                static_cast<int>(plaintext.size())) == 1 &&
              EVP_EncryptFinal_ex(ctx.get(), out.data() + kNonceSize + length, &length) == 1 &&
              EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagSize),
                                  out.data() + kNonceSize + plaintext.size()) == 1;
    if (!ok) throw Error("The data could not be sealed.");
    return out;
}

std::optional<Bytes> open(ByteView key, ByteView sealed, ByteView associatedData) {
    // The minimum size also keeps the subtraction below from wrapping around.
    if (key.size() != kSymmetricKeySize || sealed.size() < kNonceSize + kTagSize) return std::nullopt;
    const std::size_t textSize = sealed.size() - kNonceSize - kTagSize;
    Bytes plaintext(textSize);
    // Copied because the control call takes a non-const pointer, while sealed is a read-only view.
    Bytes tag(sealed.end() - static_cast<std::ptrdiff_t>(kTagSize), sealed.end());
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    int length = 0;
    // Mirrors the steps of seal, except that the tag is set before the final call, which compares
    // it and fails on any mismatch in key, nonce, ciphertext or associated data.
    bool ok = ctx && EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
              EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(kNonceSize), nullptr) == 1 &&
              EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, key.data(), sealed.data()) == 1 &&
              (associatedData.empty() || EVP_DecryptUpdate(ctx.get(), nullptr, &length, associatedData.data(),
                                                           static_cast<int>(associatedData.size())) == 1) &&
              EVP_DecryptUpdate(ctx.get(), plaintext.data(), &length, sealed.data() + kNonceSize,
                                static_cast<int>(textSize)) == 1 &&
              EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagSize), tag.data()) == 1 &&
              EVP_DecryptFinal_ex(ctx.get(), plaintext.data() + length, &length) == 1;
    if (!ok) {
        // The update has already written decrypted bytes before the tag was checked, so they are
        // erased rather than left in freed memory.
        wipe(plaintext);
        return std::nullopt;
    }
    return plaintext;
}

// Runs extract and expand in one call. HKDF with SHA-256 can yield at most 255 * 32 = 8160 bytes;
// asking for more throws.
Bytes hkdfSha256(ByteView secret, ByteView salt, ByteView info, std::size_t length) {
    std::unique_ptr<EVP_KDF, KdfFree> kdf(EVP_KDF_fetch(nullptr, "HKDF", nullptr));
    std::unique_ptr<EVP_KDF_CTX, KdfCtxFree> ctx(kdf ? EVP_KDF_CTX_new(kdf.get()) : nullptr);
    if (!ctx) throw Error("HKDF is not available.");
    char digest[] = "SHA256";
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, const_cast<std::uint8_t*>(secret.data()), secret.size()),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, const_cast<std::uint8_t*>(salt.data()), salt.size()),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, const_cast<std::uint8_t*>(info.data()), info.size()),
        OSSL_PARAM_construct_end(),
    };
    Bytes out(length);
    if (EVP_KDF_derive(ctx.get(), out.data(), out.size(), params) != 1) throw Error("HKDF failed.");
    return out;
}

Bytes sha256(ByteView data) {
    Bytes out(32);
    unsigned int length = 0;
    if (EVP_Digest(data.data(), data.size(), out.data(), &length, EVP_sha256(), nullptr) != 1 || length != 32) {
        throw Error("SHA-256 failed.");
    }
    return out;
}

struct Sha256::Context {
    MdCtx md{EVP_MD_CTX_new()};
};

Sha256::Sha256() : context_(std::make_unique<Context>()) {
    if (!context_->md || EVP_DigestInit_ex(context_->md.get(), EVP_sha256(), nullptr) != 1) {
        throw Error("SHA-256 failed.");
    }
}

// Defined here, where Context is a complete type, as destroying context_ requires.
Sha256::~Sha256() = default;

// Calls add up: "ab" then "c" gives the same digest as "abc". An empty piece is skipped, so its
// pointer may be null.
void Sha256::update(const void* data, std::size_t size) {
    if (size > 0 && EVP_DigestUpdate(context_->md.get(), data, size) != 1) {
        throw Error("SHA-256 failed.");
    }
}

// Ends the computation: the context is not initialised again, so this must be the last call on the
// object.
Bytes Sha256::finish() {
    Bytes out(32);
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context_->md.get(), out.data(), &length) != 1 || length != 32) {
        throw Error("SHA-256 failed.");
    }
    return out;
}

Bytes randomBytes(std::size_t count) {
    Bytes out(count);
    if (count > 0 && RAND_bytes(out.data(), static_cast<int>(count)) != 1)
        throw Error("No random bytes are available.");
    return out;
}

// Affects only the calling thread, so it has to run on the thread whose OpenSSL state is to be
// freed.
void releaseThreadState() { OPENSSL_thread_stop(); }

void wipe(Bytes& bytes) {
    // OPENSSL_cleanse is not optimised away as a plain memset could be. It must come before
    // clear(), which sets the size to 0 but leaves the old bytes in memory.
    if (!bytes.empty()) OPENSSL_cleanse(bytes.data(), bytes.size());
    bytes.clear();
}

}  // namespace cantavo::crypto
