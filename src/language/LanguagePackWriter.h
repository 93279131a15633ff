#pragma once
#include <filesystem>
#include <string>
#include <string_view>

#include "language/LanguagePackFile.h"

namespace cantavo {

// Makes pack files: the build seals the built-in pack with it (tools/cantavo-pack) and tests make
// their own packs with keys they generate. The layout is the one LanguagePackFile reads.
class LanguagePackWriter {
public:
    using Bytes = LanguagePackFile::Bytes;
    using Contents = LanguagePackFile::Contents;

    // A published pack file: the contents sealed with `key` under `keyId` and signed with the
    // 32-byte Ed25519 private seed.
    static Bytes seal(const Contents& contents, const Bytes& signingSeed, const std::string& keyId, const Bytes& key);
    // The same pack file sealed for the device whose token is given.
    static Bytes sealForDevice(const Bytes& packFile, std::string_view token);

    // Reads a pack's readable source folder: "pack.json" (id, version, minAppVersion, note and the
    // list of layer names) and one "<layer>.json" per layer. Throws Error naming the bad file.
    static Contents readFolder(const std::filesystem::path& folder);
};

}  // namespace cantavo
