/*
 * Builds language packs in three separate steps that share no state. readFolder joins pack.json
 * and its layer files into one JSON object and lets Contents::fromJson check it. seal encrypts
 * such contents and signs the result into the published envelope, and sealForDevice wraps a
 * finished envelope in a second encryption keyed by a device token.
 */
#include "language/LanguagePackWriter.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "core/Base64.h"
#include "core/Files.h"
#include "platform/crypto/Crypto.h"

namespace cantavo {

LanguagePackWriter::Bytes LanguagePackWriter::seal(const Contents& contents, const Bytes& signingSeed,
                                                   const std::string& keyId, const Bytes& key) {
    const std::string plaintext = contents.json();
    // The key id goes into the associated data, so the envelope below must carry the same keyId or
    // the payload will not open.
    Bytes payload = crypto::seal(key, crypto::view(plaintext),
                                 crypto::view(LanguagePackFile::payloadContext(LanguagePackFile::kFormat, keyId)));
    // The signature covers the raw sealed bytes, not their Base64 text, so a reader can check it
    // before decrypting.
    Bytes signature = crypto::signEd25519(signingSeed, payload);
    // clang-format off
    nlohmann::ordered_json envelope = {
        {"format", LanguagePackFile::kFormat},
        {"keyId", keyId},
        {"payload", base64::encode(payload)},
        {"signature", base64::encode(signature)},
    };
    // clang-format on
    const std::string text = envelope.dump();
    return Bytes(text.begin(), text.end());
}

LanguagePackWriter::Bytes LanguagePackWriter::sealForDevice(const Bytes& packFile, std::string_view token) {
    Bytes salt = crypto::randomBytes(16);
    const auto magic = crypto::view(LanguagePackFile::deviceSealMagic);
    Bytes head(magic.size() + salt.size());
    std::copy(magic.begin(), magic.end(), head.begin());
    std::copy(salt.begin(), salt.end(), head.begin() + static_cast<std::ptrdiff_t>(magic.size()));
    Bytes key = LanguagePackFile::deviceKey(token, salt);
    // `head` (5 magic bytes and 16 salt bytes) is the associated data here, so the sealed bytes
    // may be appended to it only afterwards.
    Bytes sealed = crypto::seal(key, packFile, head);
    crypto::wipe(key);
    head.insert(head.end(), sealed.begin(), sealed.end());
    return head;
}

LanguagePackWriter::Contents LanguagePackWriter::readFolder(const std::filesystem::path& folder) {
    using nlohmann::json;
    auto parse = [](const std::filesystem::path& path) {
        // With exceptions off, a syntax error yields a discarded value, which the next line
        // reports together with the path.
        json value = json::parse(files::read(path), nullptr, false);
        if (value.is_discarded() || !value.is_object()) throw Error(path.string() + " is not a JSON object.");
        return value;
    };
    json pack = parse(folder / "pack.json");
    json layers = json::array();
    if (!pack.contains("layers") || !pack["layers"].is_array()) throw Error("pack.json lists no layers.");
    for (const json& name : pack["layers"]) {
        if (!name.is_string()) throw Error("pack.json: a layer name is not text.");
        json layer = parse(folder / (name.get<std::string>() + ".json"));
        // The name listed in pack.json replaces any "name" inside the layer file.
        layer["name"] = name;
        layers.push_back(std::move(layer));
    }
    pack["layers"] = layers;
    try {
        return Contents::fromJson(pack.dump());
    } catch (const LanguagePackFile::Failure&) {
        throw Error("The pack in " + folder.string() + " is not valid: a member is missing or has the wrong type.");
    }
}

}  // namespace cantavo
