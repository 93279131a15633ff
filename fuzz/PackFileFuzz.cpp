// Language pack files as they arrive from the service or the cache: the device seal, the envelope,
// the signature check. A file that does not open must fail with the pack's own failure.
#include "FuzzTarget.h"
#include "core/Base64.h"
#include "language/LanguagePackFile.h"
#include "platform/crypto/Crypto.h"

using namespace cantavo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const LanguagePackFile::Bytes seed(32, 7);
    static const std::string publicKey = base64::encode(crypto::ed25519PublicKey(seed));
    static const LanguagePackFile::KeyRing ring = {{"test1", LanguagePackFile::Bytes(32, 9)}};
    const LanguagePackFile::Bytes file(data, data + size);
    try {
        auto unsealed = LanguagePackFile::unsealForDevice(file, std::string("device"));
        LanguagePackFile::open(unsealed, publicKey, std::nullopt, ring);
    } catch (const LanguagePackFile::Failure&) {}
    return 0;
}
