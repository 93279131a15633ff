// The publisher's signed settings file as a hostile server or disk may hold it. Reading throws
// only the reader's own failure; a payload signed with the key never reads as a bad signature, and
// what it reads as keeps its version.
#include <nlohmann/json.hpp>

#include "FuzzTarget.h"
#include "core/Base64.h"
#include "core/JsonReader.h"
#include "platform/crypto/Crypto.h"
#include "settings/RemoteSettings.h"

using namespace cantavo;

namespace {

const crypto::Bytes& seed() {
    static const crypto::Bytes fixed(32, 0x5a);
    return fixed;
}

const std::string& publicKey() {
    static const std::string key = base64::encode(crypto::ed25519PublicKey(seed()));
    return key;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = fuzz::bytesOf(data, size);
    try {
        RemoteSettings::read(input, publicKey());
    } catch (const RemoteSettings::Failure&) {}

    // The input as the payload of a file the publisher signed.
    const std::string file =
        nlohmann::json{{"payload", base64::encode(input)},
                       {"signature", base64::encode(crypto::signEd25519(seed(), crypto::view(input)))}}
            .dump();
    try {
        const auto settings = RemoteSettings::read(file, publicKey());
        const auto payload = readJson(input);
        if (payload.at("version").get<std::int64_t>() != settings.version) fuzz::broken("the version changed");
    } catch (const RemoteSettings::Failure& failure) {
        if (failure.kind() == RemoteSettings::Failure::Kind::badSignature)
            fuzz::broken("a file signed with the key reads as a bad signature");
    }
    return 0;
}
