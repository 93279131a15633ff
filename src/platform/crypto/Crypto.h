#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/Error.h"

// Cryptography over OpenSSL 3: Ed25519 signatures, AES-256-GCM sealing, HKDF-SHA256 key
// derivation and SHA-256 (at once or streamed). Keys are raw bytes: an Ed25519 public key and private
// seed are 32 bytes each, a symmetric key is 32 bytes.
namespace cantavo::crypto {

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

constexpr std::size_t kEd25519KeySize = 32;
constexpr std::size_t kEd25519SignatureSize = 64;
constexpr std::size_t kSymmetricKeySize = 32;
constexpr std::size_t kNonceSize = 12;
constexpr std::size_t kTagSize = 16;

inline ByteView view(std::string_view s) { return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()}; }

// True only when `signature` is a valid Ed25519 signature of `message` by `publicKey`; a key or
// signature of the wrong size is simply not valid.
bool verifyEd25519(ByteView publicKey, ByteView message, ByteView signature);
// Signs with the 32-byte private seed. Throws Error on a seed of the wrong size.
Bytes signEd25519(ByteView privateSeed, ByteView message);
// The public key of a private seed. Throws Error on a seed of the wrong size.
Bytes ed25519PublicKey(ByteView privateSeed);
// A fresh private seed.
Bytes generateEd25519Seed();
// The private seed of an Ed25519 key in PEM (PKCS#8) text. Throws Error when it is not one.
Bytes ed25519SeedFromPem(std::string_view pem);

// AES-256-GCM: nonce (12 bytes) || ciphertext || tag (16 bytes), with a fresh random nonce.
Bytes seal(ByteView key, ByteView plaintext, ByteView associatedData);
// The plaintext, or nothing when the key or the data do not authenticate.
std::optional<Bytes> open(ByteView key, ByteView sealed, ByteView associatedData);

Bytes hkdfSha256(ByteView secret, ByteView salt, ByteView info, std::size_t length);
Bytes sha256(ByteView data);

// SHA-256 of data given in pieces.
class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;
    void update(const void* data, std::size_t size);
    // The 32-byte digest; the object is spent afterwards.
    Bytes finish();

private:
    struct Context;
    std::unique_ptr<Context> context_;
};
Bytes randomBytes(std::size_t count);

// Overwrites key material before it is freed.
void wipe(Bytes& bytes);

// Frees the calling thread's OpenSSL state. Worker threads live as long as the process and end
// after OpenSSL's own clean-up at exit, so work that used OpenSSL on them (directly or through a
// library) releases it when done.
void releaseThreadState();

}  // namespace cantavo::crypto
