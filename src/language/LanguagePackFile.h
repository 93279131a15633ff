#pragma once
// Language pack files (".cvpack").
//
// Layout, format 1. A pack file as published is one JSON object in UTF-8:
//
//   {"format": 1, "keyId": "<id>", "payload": "<Base64>", "signature": "<Base64>"}
//
//   format     integer; a reader refuses any format it does not know (unknownFormat).
//   keyId      names the symmetric key, in the application's key ring, that sealed the payload.
//   payload    the sealed contents: nonce (12 bytes) || AES-256-GCM ciphertext || tag (16 bytes).
//              The associated data is the UTF-8 text "cantavo-pack/1/" + keyId, so a payload
//              cannot be moved under another key id or format.
//   signature  the Ed25519 signature (64 bytes) of the decoded payload bytes by the publishing key.
//
// A reader checks the format, then the signature, and only then decrypts. The opened contents are
// JSON (see Contents::fromJson): the pack's id, version, minAppVersion, note and its layers.
//
// A pack sealed for one device (as the service may send it, and as the pack cache keeps it) is:
//
//   "CVDV1" || salt (16 bytes) || nonce (12 bytes) || ciphertext || tag (16 bytes)
//
// whose plaintext is the published pack file. The AES-256-GCM key is HKDF-SHA256 of the device
// token's UTF-8 bytes with that salt and the info text "cantavo pack device seal" (32 bytes); the
// associated data is "CVDV1" || salt.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/Error.h"

namespace cantavo {

class LanguagePackFile {
public:
    using Bytes = std::vector<std::uint8_t>;

    static constexpr int kFormat = 1;
    static constexpr std::string_view deviceSealMagic = "CVDV1";
    // Files past this size are not read at all.
    static constexpr std::size_t kMaximumSize = 32u << 20;

    class Failure : public Error {
    public:
        enum class Kind { unknownFormat, unreadable, badSignature, wrongKey, otherDevice };
        Failure(Kind kind, long long format = 0);
        Kind kind() const { return kind_; }
        // The format number of an unknownFormat failure.
        long long format() const { return format_; }

        static Failure unknownFormat(long long format) { return Failure(Kind::unknownFormat, format); }
        static Failure unreadable() { return Failure(Kind::unreadable); }
        static Failure badSignature() { return Failure(Kind::badSignature); }
        static Failure wrongKey() { return Failure(Kind::wrongKey); }
        static Failure otherDevice() { return Failure(Kind::otherDevice); }

    private:
        Kind kind_;
        long long format_;
    };

    // A pattern with its replacement template (a rule) or its note text (a note).
    struct Entry {
        std::string pattern;
        std::string text;
        bool operator==(const Entry&) const = default;
    };
    struct Topic {
        std::string word;  // one or more topic words separated by "|"
        int lookback = 0;  // how many recent lines are searched for them
        std::vector<Entry> rules;
        bool operator==(const Topic&) const = default;
    };
    struct Layer {
        std::string name;
        std::vector<Entry> rules;
        std::vector<Topic> topics;
        std::vector<Entry> hebrewNotes;
        std::vector<Entry> sermonNotes;
        std::vector<Entry> bibleNameNotes;
        std::vector<std::string> vocabulary;
        std::vector<std::string> excludedShortTerms;
        std::map<std::string, int> chapterCounts;  // Korean book name -> chapters
        std::map<std::string, std::string> prompts;
        bool operator==(const Layer&) const = default;
    };
    // The decoded contents of a pack.
    struct Contents {
        std::string id;
        std::string version;
        std::string minAppVersion = "0";
        std::string note;
        std::vector<Layer> layers;
        bool operator==(const Contents&) const = default;

        // Reads the contents' JSON. Throws Failure::unreadable when it is not a pack's contents.
        static Contents fromJson(std::string_view json);
        std::string json() const;
    };

    // The symmetric keys a pack may be sealed with, by key id.
    using KeyRing = std::map<std::string, Bytes>;
    // Reads "id:Base64" entries separated by commas, semicolons or line breaks; entries that are
    // not a 32-byte key are skipped.
    static KeyRing parseKeyRing(std::string_view text);

    // Verifies the signature over the payload with the Base64 Ed25519 public key, then opens the
    // payload with `key`, or with the key of `keys` named by the envelope's key id when no key is
    // given. Throws Failure.
    static Contents open(const Bytes& file, std::string_view publicKey, const std::optional<Bytes>& key,
                         const KeyRing& keys);
    // The same with the application's configured key ring.
    static Contents open(const Bytes& file, std::string_view publicKey, const std::optional<Bytes>& key);

    // Bytes that do not begin with deviceSealMagic come back unchanged; bytes that do are opened
    // with the key derived from the device token. Throws Failure::otherDevice when there is no
    // token or it does not open them.
    static Bytes unsealForDevice(const Bytes& bytes, const std::optional<std::string>& token);

    // The associated data of a payload.
    static std::string payloadContext(int format, std::string_view keyId);
    // The device-seal key of a token and salt.
    static Bytes deviceKey(std::string_view token, const Bytes& salt);
};

}  // namespace cantavo
