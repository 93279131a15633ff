/*
 * Supplies language packs for tests, starting from contents that a test may edit first. Those
 * contents either go straight into a LanguagePack through makePack, with no keys involved, or are
 * sealed into pack file bytes with a TestKeys object. Sealed bytes belong with the public key and
 * ring of that same object, because each object makes its own random key.
 */
#pragma once
// Keys, packs and pack files made by the tests themselves.
#include <memory>
#include <string>

#include "core/Base64.h"
#include "language/LanguagePack.h"
#include "language/LanguagePackFile.h"
#include "language/LanguagePackWriter.h"
#include "platform/crypto/Crypto.h"

namespace cantavo::testing {

struct TestKeys {
    LanguagePackFile::Bytes seed = crypto::generateEd25519Seed();
    LanguagePackFile::Bytes key = crypto::randomBytes(32);
    std::string keyId = "test1";

    std::string publicKey() const { return base64::encode(crypto::ed25519PublicKey(seed)); }
    // Holds the key under the keyId that seal() also passes on, so changing keyId between the two
    // calls gives a ring that lacks the id used for sealing.
    LanguagePackFile::KeyRing ring() const { return {{keyId, key}}; }
    LanguagePackFile::Bytes seal(const LanguagePackFile::Contents& contents) const {
        return LanguagePackWriter::seal(contents, seed, keyId, key);
    }
};

// A pack of one layer with one rule of each kind.
inline LanguagePackFile::Contents sampleContents(std::string id = "test", std::string version = "1.0") {
    LanguagePackFile::Contents contents;
    contents.id = std::move(id);
    contents.version = std::move(version);
    contents.minAppVersion = "0.1";
    LanguagePackFile::Layer layer;
    layer.name = "core";
    layer.rules = {{"요한\\s복음", "요한복음"}};
    layer.topics = {{"회개|죄", 3, {{"회계", "회개"}}}};
    layer.sermonNotes = {{"은혜", "은혜 = grace"}};
    layer.vocabulary = {"하나님", "성령"};
    layer.chapterCounts = {{"창세기", 50}};
    layer.prompts = {{"system.base", "From {from} to {to}."}};
    contents.layers.push_back(layer);
    return contents;
}

inline std::shared_ptr<const LanguagePack> makePack(const LanguagePackFile::Contents& contents,
                                                    LanguagePack::Source source = LanguagePack::Source::builtIn) {
    return std::make_shared<const LanguagePack>(contents, source);
}

}  // namespace cantavo::testing
