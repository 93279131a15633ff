#include "language/LanguagePackFile.h"

#include <sys/resource.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "PackFixtures.h"
#include "language/CurrentLanguagePack.h"
#include "log/SessionLog.h"
#include "platform/crypto/Crypto.h"

namespace cantavo {
namespace {

using Bytes = LanguagePackFile::Bytes;
using Kind = LanguagePackFile::Failure::Kind;
using testing::TestKeys;

Bytes hex(std::string_view text) {
    Bytes out;
    for (std::size_t i = 0; i + 1 < text.size(); i += 2)
        out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(text.substr(i, 2)), nullptr, 16)));
    return out;
}

Bytes bytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

// RFC 8032, section 7.1.
struct Vector {
    const char* secret;
    const char* publicKey;
    const char* message;
    const char* signature;
};
// clang-format off
const Vector kVectors[] = {
    {"9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60",
     "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
     "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe24655141438e7a100b"},
    {"4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb",
     "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
     "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aeeb00d291612bb0c00"},
    {"c5aa8df43f9f837bedb7442f31dcb7b166d38535076f094b85ce3a2e0b4458f7",
     "fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025", "af82",
     "6291d657deec24024827e69c3abe01a30ce548a284743a445e3680d7db5ac3ac18ff9b538d16f290ae67f760984dc6594a7c15e9716ed28dc027beceea1ec40a"},
};
// clang-format on

TEST(Crypto, Ed25519MatchesTheRfc8032Vectors) {
    for (const auto& v : kVectors) {
        const Bytes secret = hex(v.secret), publicKey = hex(v.publicKey), message = hex(v.message),
                    signature = hex(v.signature);
        EXPECT_EQ(crypto::ed25519PublicKey(secret), publicKey);
        EXPECT_EQ(crypto::signEd25519(secret, message), signature);
        EXPECT_TRUE(crypto::verifyEd25519(publicKey, message, signature));

        Bytes otherMessage = message;
        otherMessage.push_back(0);
        EXPECT_FALSE(crypto::verifyEd25519(publicKey, otherMessage, signature));
        Bytes flipped = signature;
        flipped[10] ^= 0x01;
        EXPECT_FALSE(crypto::verifyEd25519(publicKey, message, flipped));
        EXPECT_FALSE(crypto::verifyEd25519(
            hex(kVectors[0].publicKey) == publicKey ? hex(kVectors[1].publicKey) : hex(kVectors[0].publicKey), message,
            signature));
        EXPECT_FALSE(crypto::verifyEd25519(Bytes(publicKey.begin(), publicKey.end() - 1), message, signature));
        EXPECT_FALSE(crypto::verifyEd25519(publicKey, message, Bytes(signature.begin(), signature.end() - 1)));
    }
}

TEST(Crypto, SealOpensOnlyWithItsKeyAndContext) {
    Bytes key = crypto::randomBytes(32);
    Bytes sealed = crypto::seal(key, crypto::view("hello"), crypto::view("ctx"));
    EXPECT_EQ(sealed.size(), 12u + 5u + 16u);
    EXPECT_EQ(crypto::open(key, sealed, crypto::view("ctx")), bytes("hello"));
    EXPECT_EQ(crypto::open(key, sealed, crypto::view("other")), std::nullopt);
    EXPECT_EQ(crypto::open(crypto::randomBytes(32), sealed, crypto::view("ctx")), std::nullopt);
    sealed[13] ^= 1;
    EXPECT_EQ(crypto::open(key, sealed, crypto::view("ctx")), std::nullopt);
    EXPECT_EQ(crypto::open(key, Bytes(20), crypto::view("ctx")), std::nullopt);
}

TEST(Crypto, HkdfAndSha256KnownAnswers) {
    // RFC 5869, test case 1.
    Bytes okm = crypto::hkdfSha256(hex("0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b"),
                                   hex("000102030405060708090a0b0c"), hex("f0f1f2f3f4f5f6f7f8f9"), 42);
    EXPECT_EQ(okm, hex("3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865"));
    EXPECT_EQ(crypto::sha256(crypto::view("abc")),
              hex("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
    // FIPS 180-2's two-block message, streamed in uneven pieces.
    const std::string message = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
    crypto::Sha256 streamed;
    streamed.update(message.data(), 5);
    streamed.update(message.data() + 5, 0);
    streamed.update(message.data() + 5, message.size() - 5);
    EXPECT_EQ(streamed.finish(), hex("248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"));
}

TEST(Crypto, ReadsAnEd25519PemKey) {
    // The RFC 8032 test 1 secret as PKCS#8.
    const std::string pem =
        "-----BEGIN PRIVATE KEY-----\nMC4CAQAwBQYDK2VwBCIEIJ1hsZ3v/VpguoRK9JLsLMREScVpezJpGXA7rAMcrn9g\n-----END "
        "PRIVATE KEY-----\n";
    EXPECT_EQ(crypto::ed25519SeedFromPem(pem), hex(kVectors[0].secret));
    EXPECT_THROW(crypto::ed25519SeedFromPem("not a key"), Error);
}

class PackFile : public ::testing::Test {
protected:
    TestKeys keys;
    LanguagePackFile::Contents contents = testing::sampleContents();

    LanguagePackFile::Contents open(const Bytes& file, const std::optional<Bytes>& key = std::nullopt) const {
        return LanguagePackFile::open(file, keys.publicKey(), key, keys.ring());
    }
    Kind failureOf(const Bytes& file, const std::optional<Bytes>& key = std::nullopt) const {
        try {
            open(file, key);
        } catch (const LanguagePackFile::Failure& failure) {
            return failure.kind();
        }
        ADD_FAILURE() << "the pack opened";
        return Kind::unreadable;
    }
    // The envelope with one member changed.
    Bytes edited(const Bytes& file, const std::function<void(nlohmann::json&)>& edit) const {
        auto envelope = nlohmann::json::parse(file.begin(), file.end());
        edit(envelope);
        return bytes(envelope.dump());
    }
    Bytes editedPayload(const Bytes& file, const std::function<void(Bytes&)>& edit) const {
        return edited(file, [&](nlohmann::json& e) {
            Bytes payload = *base64::decode(e["payload"].get<std::string>());
            edit(payload);
            e["payload"] = base64::encode(payload);
        });
    }
};

TEST_F(PackFile, RoundTrip) {
    const Bytes file = keys.seal(contents);
    EXPECT_EQ(open(file), contents);
    EXPECT_EQ(open(file, keys.key), contents);  // the key given outright

    auto envelope = nlohmann::json::parse(file.begin(), file.end());
    EXPECT_EQ(envelope["format"], 1);
    EXPECT_EQ(envelope["keyId"], "test1");
    // Sealed: the contents cannot be read in the file.
    EXPECT_EQ(std::string(file.begin(), file.end()).find("요한복음"), std::string::npos);
}

TEST_F(PackFile, BadFilesGiveTheirExactFailure) {
    const Bytes file = keys.seal(contents);
    TestKeys other;

    struct Row {
        std::string name;
        Bytes file;
        std::optional<Bytes> key;
        Kind kind;
    };
    // clang-format off
    const std::vector<Row> rows = {
        {"empty", {}, std::nullopt, Kind::unreadable},
        {"truncated", Bytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(file.size() / 2)), std::nullopt,
         Kind::unreadable},
        {"not JSON", bytes("PK\x03\x04 zip"), std::nullopt, Kind::unreadable},
        {"no signature", edited(file, [](auto& e) { e.erase("signature"); }), std::nullopt, Kind::unreadable},
        {"payload not Base64", edited(file, [](auto& e) { e["payload"] = "***"; }), std::nullopt, Kind::unreadable},
        {"short signature", edited(file, [](auto& e) { e["signature"] = base64::encode(Bytes(63)); }), std::nullopt,
         Kind::unreadable},
        {"format 2", edited(file, [](auto& e) { e["format"] = 2; }), std::nullopt, Kind::unknownFormat},
        {"format as text", edited(file, [](auto& e) { e["format"] = "1"; }), std::nullopt, Kind::unreadable},
        {"re-signed by another key",
         edited(file,
                [&](auto& e) {
                    e["signature"] = base64::encode(
                        crypto::signEd25519(other.seed, *base64::decode(e["payload"].template get<std::string>())));
                }),
         std::nullopt, Kind::badSignature},
        {"payload tampered", editedPayload(file, [](Bytes& p) { p[20] ^= 0x40; }), std::nullopt, Kind::badSignature},
        {"payload cut", editedPayload(file, [](Bytes& p) { p.pop_back(); }), std::nullopt, Kind::badSignature},
        {"sealed by another key", other.seal(contents), std::nullopt, Kind::badSignature},
        {"wrong key given", file, other.key, Kind::wrongKey},
        {"unknown key id", edited(file, [](auto& e) { e["keyId"] = "test2"; }), std::nullopt, Kind::wrongKey},
        {"sealed for a device", LanguagePackWriter::sealForDevice(file, "token-1"), std::nullopt, Kind::otherDevice},
    };
    // clang-format on
    for (const auto& row : rows) EXPECT_EQ(failureOf(row.file, row.key), row.kind) << row.name;

    // A pack signed and sealed right, under a key id this ring does not know, with another key.
    TestKeys sameSigner = keys;
    sameSigner.key = crypto::randomBytes(32);
    EXPECT_EQ(failureOf(sameSigner.seal(contents)), Kind::wrongKey);
    // The key id is bound to the payload: moving it under another id of the ring fails.
    LanguagePackFile::KeyRing ring = {{"test1", keys.key}, {"test2", keys.key}};
    Bytes moved = edited(file, [](auto& e) { e["keyId"] = "test2"; });
    EXPECT_THROW(LanguagePackFile::open(moved, keys.publicKey(), std::nullopt, ring), LanguagePackFile::Failure);
    // A signed payload whose contents are not a pack.
    Bytes payload =
        crypto::seal(keys.key, crypto::view("{\"id\":1}"), crypto::view(LanguagePackFile::payloadContext(1, "test1")));
    nlohmann::json envelope = {{"format", 1},
                               {"keyId", "test1"},
                               {"payload", base64::encode(payload)},
                               {"signature", base64::encode(crypto::signEd25519(keys.seed, payload))}};
    EXPECT_EQ(failureOf(bytes(envelope.dump())), Kind::unreadable);
}

TEST_F(PackFile, FailureTextsAndFormatNumber) {
    const Bytes file = keys.seal(contents);
    try {
        open(edited(file, [](auto& e) { e["format"] = 7; }));
        FAIL();
    } catch (const LanguagePackFile::Failure& failure) {
        EXPECT_EQ(failure.format(), 7);
        EXPECT_EQ(failure.description(), "The language pack has format 7, which this version of Cantavo cannot read.");
    }
    EXPECT_EQ(LanguagePackFile::Failure::unreadable().description(),
              "The language pack file is damaged or incomplete.");
    EXPECT_EQ(LanguagePackFile::Failure::badSignature().description(),
              "The language pack is not signed with Cantavo's publishing key.");
    EXPECT_EQ(LanguagePackFile::Failure::wrongKey().description(),
              "The language pack cannot be opened with the keys of this version of Cantavo.");
    EXPECT_EQ(LanguagePackFile::Failure::otherDevice().description(),
              "The language pack was sealed for another sign-in or computer.");
    // A publishing key that is not 32 bytes of Base64 verifies nothing.
    EXPECT_THROW(LanguagePackFile::open(file, "not a key", std::nullopt, keys.ring()), LanguagePackFile::Failure);
}

TEST_F(PackFile, DeviceSeal) {
    const Bytes file = keys.seal(contents);
    const Bytes sealed = LanguagePackWriter::sealForDevice(file, "device-token-A");
    ASSERT_GE(sealed.size(), 5u);
    EXPECT_EQ(std::string(sealed.begin(), sealed.begin() + 5), "CVDV1");
    EXPECT_EQ(LanguagePackFile::unsealForDevice(sealed, std::string("device-token-A")), file);
    EXPECT_EQ(open(LanguagePackFile::unsealForDevice(sealed, std::string("device-token-A"))), contents);
    // Bytes without the seal come back as they are.
    EXPECT_EQ(LanguagePackFile::unsealForDevice(file, std::nullopt), file);

    auto failure = [&](const Bytes& bytes, const std::optional<std::string>& token) {
        try {
            LanguagePackFile::unsealForDevice(bytes, token);
        } catch (const LanguagePackFile::Failure& f) {
            return f.kind();
        }
        return Kind::unreadable;
    };
    EXPECT_EQ(failure(sealed, std::nullopt), Kind::otherDevice);
    EXPECT_EQ(failure(sealed, std::string()), Kind::otherDevice);
    EXPECT_EQ(failure(sealed, std::string("device-token-B")), Kind::otherDevice);
    EXPECT_EQ(failure(Bytes(sealed.begin(), sealed.end() - 1), std::string("device-token-A")), Kind::otherDevice);
    EXPECT_EQ(failure(Bytes(sealed.begin(), sealed.begin() + 30), std::string("device-token-A")), Kind::otherDevice);
}

TEST_F(PackFile, BadFilesInstallNothingAndLogNoSecret) {
    CurrentLanguagePack packs(testing::makePack(contents));
    const auto before = packs.current();
    const Bytes file = keys.seal(testing::sampleContents("test", "2.0"));
    const std::string token = "secret-device-token-123";
    const std::vector<Bytes> bad = {
        Bytes(file.begin(), file.end() - 10),
        editedPayload(file, [](Bytes& p) { p[0] ^= 1; }),
        LanguagePackWriter::sealForDevice(file, token),
    };
    for (const auto& candidate : bad) {
        // What a caller does with a downloaded pack: unseal, open, build, install.
        std::string failure;
        try {
            Bytes unsealed = LanguagePackFile::unsealForDevice(candidate, std::string("another-token"));
            LanguagePack pack(open(unsealed), LanguagePack::Source::downloaded);
            packs.install(pack, "1.0", false);
        } catch (const Error& error) {
            failure = error.description();
        }
        EXPECT_FALSE(failure.empty());
        EXPECT_EQ(packs.current(), before);
        for (const std::string& secret :
             {base64::encode(keys.key), base64::encode(keys.seed), token, std::string("another-token")}) {
            EXPECT_EQ(failure.find(secret), std::string::npos);
        }
    }
    for (const auto& line : SessionLog::shared().heldLines()) {
        EXPECT_EQ(line.find(base64::encode(keys.key)), std::string::npos) << line;
        EXPECT_EQ(line.find(token), std::string::npos) << line;
    }
}

TEST(PackKeyRing, ParsesIdsAndThirtyTwoByteKeys) {
    const Bytes key = crypto::randomBytes(32);
    const std::string k = base64::encode(key);
    auto ring = LanguagePackFile::parseKeyRing(" a:" + k + ", b : " + k + ";short:" + base64::encode(Bytes(16)) +
                                               "\nbad:***\n:" + k + "\nnocolon\nc:" + k);
    EXPECT_EQ(ring.size(), 3u);
    EXPECT_EQ(ring["a"], key);
    EXPECT_EQ(ring["b"], key);
    EXPECT_EQ(ring["c"], key);
    EXPECT_TRUE(LanguagePackFile::parseKeyRing("").empty());
}

// The envelope is read member by member: a file that is not a flat object is refused as soon as
// that shows, before any tree of it is built, and a payload is parsed only after its signature holds.
TEST_F(PackFile, EnvelopeIsReadWithoutBuildingTheFile) {
    const Bytes file = keys.seal(contents);
    struct Row {
        const char* name;
        Bytes file;
        Kind kind;
    };
    // clang-format off
    const std::vector<Row> rows = {
        {"an array", bytes("[" + std::string(file.begin(), file.end()) + "]"), Kind::unreadable},
        {"two objects", bytes(std::string(file.begin(), file.end()) + "{}"), Kind::unreadable},
        {"payload as an array", edited(file, [](auto& e) { e["payload"] = nlohmann::json::array({"a"}); }), Kind::unreadable},
        {"format as a fraction", edited(file, [](auto& e) { e["format"] = 1.5; }), Kind::unreadable},
        {"format beyond 64 bits", bytes(R"({"format":99999999999999999999})"), Kind::unreadable},
        {"format too large", bytes(R"({"format":18446744073709551615})"), Kind::unknownFormat},
    };
    // clang-format on
    for (const auto& row : rows) EXPECT_EQ(failureOf(row.file), row.kind) << row.name;
    // Members the reader does not know may hold anything, nested as deep as any JSON it reads.
    auto withExtra = edited(file, [](auto& e) { e["extra"] = {{"list", {1, 2, {{"deep", true}}}}}; });
    EXPECT_EQ(open(withExtra), contents);
}

// A file of 32 MiB of "[" (the largest a pack may be) costs no memory beyond its own bytes.
TEST_F(PackFile, AFileOfBracketsIsRefusedAtOnce) {
    const Bytes brackets(LanguagePackFile::kMaximumSize, '[');
    struct rusage before {};
    ::getrusage(RUSAGE_SELF, &before);
    EXPECT_EQ(failureOf(brackets), Kind::unreadable);
    struct rusage after {};
    ::getrusage(RUSAGE_SELF, &after);
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 256L * 1024) << "kilobytes of peak memory more";
}

// Contents nested deeper than JSON is read are refused, even when signed: every later step over
// such a value would recurse as deep.
TEST_F(PackFile, ContentsNestedTooDeepAreUnreadable) {
    auto nested = [](int depth) {
        return R"({"id":"a","version":"1","layers":[],"extra":)" + std::string(static_cast<std::size_t>(depth), '[') +
               std::string(static_cast<std::size_t>(depth), ']') + "}";
    };
    EXPECT_NO_THROW(LanguagePackFile::Contents::fromJson(nested(62)));
    EXPECT_THROW(LanguagePackFile::Contents::fromJson(nested(64)), LanguagePackFile::Failure);
    EXPECT_THROW(LanguagePackFile::Contents::fromJson(nested(100000)), LanguagePackFile::Failure);
}

TEST(PackContents, ReadsStrictly) {
    auto contents = testing::sampleContents();
    EXPECT_EQ(LanguagePackFile::Contents::fromJson(contents.json()), contents);
    auto failsToRead = [](const std::string& json) {
        try {
            LanguagePackFile::Contents::fromJson(json);
        } catch (const LanguagePackFile::Failure& f) {
            return f.kind() == Kind::unreadable;
        }
        return false;
    };
    EXPECT_TRUE(failsToRead("[]"));
    EXPECT_TRUE(failsToRead(R"({"version":"1","layers":[]})"));
    EXPECT_TRUE(failsToRead(R"({"id":"a","version":"1"})"));
    EXPECT_TRUE(failsToRead(R"({"id":"a","version":"1","layers":[{"name":"c","rules":[{"pattern":"x"}]}]})"));
    EXPECT_TRUE(failsToRead(R"({"id":"a","version":"1","layers":[{"name":"c","vocabulary":[1]}]})"));
    EXPECT_TRUE(failsToRead(R"({"id":"a","version":"1","layers":[{"name":"c","chapterCounts":{"창세기":"50"}}]})"));
    EXPECT_TRUE(failsToRead(R"({"id":"a","version":"1","layers":[{"name":"c","topics":[{"word":"x","rules":[]}]}]})"));
    // Optional members may be absent or null; unknown members are ignored.
    auto minimal = LanguagePackFile::Contents::fromJson(
        R"({"id":"a","version":"1","minAppVersion":null,"extra":true,"layers":[{"name":"c","prompts":null}]})");
    EXPECT_EQ(minimal.minAppVersion, "0");
    ASSERT_EQ(minimal.layers.size(), 1u);
    EXPECT_TRUE(minimal.layers[0].prompts.empty());
}

}  // namespace
}  // namespace cantavo
