/*
 * Reads a signed and encrypted pack file into Contents, and writes Contents back as JSON. A file
 * sealed for a device first goes through unsealForDevice(); open() then reads the JSON envelope,
 * checks the format, verifies the signature over the payload, decrypts it and passes the text to
 * Contents::fromJson(). That order is part of the contract, since each step relies on what the one
 * before established. The envelope is read by a streaming handler, while the decrypted contents
 * become a JSON tree read by the strict helpers below, which throw Failure::unreadable on a wrong
 * type.
 */
#include "language/LanguagePackFile.h"

#include <algorithm>
#include <cctype>
#include <limits>

#include <nlohmann/json.hpp>

#include "core/Base64.h"
#include "core/JsonReader.h"
#include "platform/crypto/Crypto.h"

namespace cantavo {
namespace {

using nlohmann::json;
using Bytes = LanguagePackFile::Bytes;
using Failure = LanguagePackFile::Failure;

// Goes into the derivation of every device key. Changing a character changes the keys, and files
// already sealed for a device no longer open.
constexpr std::string_view kDeviceSealInfo = "cantavo pack device seal";
// Part of the sealed file's layout: the salt lies directly after the magic, and unsealForDevice()
// finds the sealed data by this size.
constexpr std::size_t kDeviceSaltSize = 16;

// The format number appears only in the message for unknownFormat; the other kinds ignore it.
std::string describe(Failure::Kind kind, long long format) {
    switch (kind) {
        case Failure::Kind::unknownFormat:
            return "The language pack has format " + std::to_string(format) +
                   ", which this version of Cantavo cannot read.";
        case Failure::Kind::unreadable: return "The language pack file is damaged or incomplete.";
        case Failure::Kind::badSignature: return "The language pack is not signed with Cantavo's publishing key.";
        case Failure::Kind::wrongKey:
            return "The language pack cannot be opened with the keys of this version of Cantavo.";
        case Failure::Kind::otherDevice: return "The language pack was sealed for another sign-in or computer.";
    }
    return "The language pack file is damaged or incomplete.";
}

bool startsWith(const Bytes& bytes, std::string_view prefix) {
    // The size is tested first because std::equal reads as many bytes as the prefix has, whatever
    // the length of the file.
    return bytes.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), bytes.begin());
}

// Strict readers of the contents: a member of the wrong type makes the whole pack unreadable.
const json* member(const json& object, const char* key) {
    auto it = object.find(key);
    // An explicit null counts as a missing member: optional members fall back to their default and
    // required ones fail.
    if (it == object.end() || it->is_null()) return nullptr;
    return &*it;
}

std::string requiredText(const json& object, const char* key) {
    const json* value = member(object, key);
    if (!value || !value->is_string()) throw Failure::unreadable();
    return value->get<std::string>();
}

std::string optionalText(const json& object, const char* key, std::string fallback) {
    const json* value = member(object, key);
    if (!value) return fallback;
    if (!value->is_string()) throw Failure::unreadable();
    return value->get<std::string>();
}

// A whole number from lowest to highest; nothing for any other value.
std::optional<int> wholeIn(const json* value, long long lowest, long long highest) {
    if (!value) return std::nullopt;
    // The parser stores whole numbers without a minus sign as unsigned, and is_number_integer() is
    // true for both sorts, so the unsigned case has to come first.
    if (value->is_number_unsigned()) {
        const auto v = value->get<std::uint64_t>();
        // highest is known not to be negative before it is cast to unsigned, and v is known not to
        // exceed it before v is cast to signed. With the range 0 to 1000, 1001 gives nothing.
        if (highest < 0 || v > static_cast<std::uint64_t>(highest) || static_cast<long long>(v) < lowest)
            return std::nullopt;
        return static_cast<int>(v);
    }
    if (value->is_number_integer()) {
        const auto v = value->get<std::int64_t>();
        if (v < lowest || v > highest) return std::nullopt;
        return static_cast<int>(v);
    }
    // Fractions end here, and so does 3.0, which the parser stores as a floating-point number.
    return std::nullopt;
}

// Returns null for a missing list, which callers treat as empty, except for the layers of a pack.
const json* optionalArray(const json& object, const char* key) {
    const json* value = member(object, key);
    if (value && !value->is_array()) throw Failure::unreadable();
    return value;
}

std::vector<std::string> texts(const json& object, const char* key) {
    std::vector<std::string> out;
    if (const json* list = optionalArray(object, key)) {
        for (const json& item : *list) {
            if (!item.is_string()) throw Failure::unreadable();
            out.push_back(item.get<std::string>());
        }
    }
    return out;
}

// textKey names the member that holds the second text: "replacement" for rules, "note" for notes.
// Both members are required in each entry, though either may be an empty string.
std::vector<LanguagePackFile::Entry> entries(const json& object, const char* key, const char* textKey) {
    std::vector<LanguagePackFile::Entry> out;
    if (const json* list = optionalArray(object, key)) {
        for (const json& item : *list) {
            if (!item.is_object()) throw Failure::unreadable();
            out.push_back({requiredText(item, "pattern"), requiredText(item, textKey)});
        }
    }
    return out;
}

json entriesJson(const std::vector<LanguagePackFile::Entry>& list, const char* textKey) {
    // Starting from an array makes an empty list come out as [] rather than null.
    json out = json::array();
    for (const auto& e : list) out.push_back({{"pattern", e.pattern}, {textKey, e.text}});
    return out;
}

LanguagePackFile::Layer layerFrom(const json& object) {
    if (!object.is_object()) throw Failure::unreadable();
    LanguagePackFile::Layer layer;
    layer.name = requiredText(object, "name");
    layer.rules = entries(object, "rules", "replacement");
    if (const json* topics = optionalArray(object, "topics")) {
        for (const json& item : *topics) {
            if (!item.is_object()) throw Failure::unreadable();
            LanguagePackFile::Topic topic;
            topic.word = requiredText(item, "word");
            // The lookback has no default: missing, null, negative or above 1000 makes the pack
            // unreadable. 0 is accepted.
            const auto lookback = wholeIn(member(item, "lookback"), 0, 1000);
            if (!lookback) throw Failure::unreadable();
            topic.lookback = *lookback;
            topic.rules = entries(item, "rules", "replacement");
            layer.topics.push_back(std::move(topic));
        }
    }
    layer.hebrewNotes = entries(object, "hebrewNotes", "note");
    layer.sermonNotes = entries(object, "sermonNotes", "note");
    layer.bibleNameNotes = entries(object, "bibleNameNotes", "note");
    layer.vocabulary = texts(object, "vocabulary");
    layer.excludedShortTerms = texts(object, "excludedShortTerms");
    if (const json* counts = member(object, "chapterCounts")) {
        if (!counts->is_object()) throw Failure::unreadable();
        for (const auto& [name, value] : counts->items()) {
            // The value is passed directly, not through member(), so a null count is an error here
            // and not a missing one. At least one chapter is required.
            const auto count = wholeIn(&value, 1, 1000);
            if (!count) throw Failure::unreadable();
            layer.chapterCounts[name] = *count;
        }
    }
    if (const json* prompts = member(object, "prompts")) {
        if (!prompts->is_object()) throw Failure::unreadable();
        for (const auto& [key, value] : prompts->items()) {
            if (!value.is_string()) throw Failure::unreadable();
            layer.prompts[key] = value.get<std::string>();
        }
    }
    return layer;
}

// The members of a pack file's envelope, read without building a tree of the file: the payload is
// only a text until its signature holds, and a file of nothing but brackets costs no memory.
// Members other than these four are skipped, whatever they hold.
class Envelope : public nlohmann::json_sax<json> {
public:
    std::optional<long long> format;
    std::optional<std::string> keyId;
    std::optional<std::string> payload;
    std::optional<std::string> signature;

    // Throws Failure::unreadable when the file is not one JSON object (or nests too deep).
    static Envelope read(const Bytes& file) {
        Envelope envelope;
        // The parse stops with false as soon as a handler below returns false, so every refusal in
        // this class ends as Failure::unreadable.
        if (!json::sax_parse(file.begin(), file.end(), &envelope) || !envelope.wasObject_) throw Failure::unreadable();
        return envelope;
    }

    bool null() override { return scalar(); }
    bool boolean(bool) override { return scalar(); }
    bool number_integer(number_integer_t value) override {
        // scalar() must run before the assignment, because it clears whatever the current key
        // held.
        const bool ok = scalar();
        if (atTop() && key_ == "format") format = value;
        return ok;
    }
    bool number_unsigned(number_unsigned_t value) override {
        const bool ok = scalar();
        if (atTop() && key_ == "format") {
            // A number too large for long long is held at the maximum instead of wrapping:
            // 18446744073709551615 would otherwise become -1.
            format = value > static_cast<std::uint64_t>(std::numeric_limits<long long>::max())
                         ? std::numeric_limits<long long>::max()
                         : static_cast<long long>(value);
        }
        return ok;
    }
    // A format written as 1.0 arrives here and counts as missing.
    bool number_float(number_float_t, const string_t&) override { return scalar(); }
    bool string(string_t& value) override {
        const bool ok = scalar();
        // Strings in nested objects or arrays are ignored, even under a matching key.
        if (atTop()) {
            if (key_ == "keyId") keyId = std::move(value);
            if (key_ == "payload") payload = std::move(value);
            if (key_ == "signature") signature = std::move(value);
        }
        return ok;
    }
    bool binary(binary_t&) override { return false; }
    bool start_object(std::size_t) override {
        if (depth_ == 0) wasObject_ = true;
        if (atTop()) dropMember();
        // Returning false at the depth limit ends the parse. The depth is raised first, so a
        // nesting of exactly kMaxJsonDepth is still accepted.
        return ++depth_ <= kMaxJsonDepth;
    }
    bool key(string_t& value) override {
        // Keys of nested objects are not recorded. In {"x":{"payload":"a"}} the key stays "x", and
        // payload stays empty.
        if (depth_ == 1) key_ = std::move(value);
        return true;
    }
    bool end_object() override {
        --depth_;
        return true;
    }
    bool start_array(std::size_t) override {
        if (depth_ == 0) return false;  // the file must be an object
        if (atTop()) dropMember();
        return ++depth_ <= kMaxJsonDepth;
    }
    bool end_array() override {
        --depth_;
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

private:
    bool atTop() const { return depth_ == 1; }
    // A scalar value: a member of the wrong kind counts as missing; the file itself must not be one.
    bool scalar() {
        if (atTop()) dropMember();
        // At depth 0 the value would be the file itself, which has to be an object.
        return depth_ > 0;
    }
    // The member under the current key is dropped until a value of its kind replaces it.
    void dropMember() {
        // With a repeated key the last one counts, even when its type is wrong: format 7 followed
        // by format "x" leaves no format.
        if (key_ == "format") format.reset();
        if (key_ == "keyId") keyId.reset();
        if (key_ == "payload") payload.reset();
        if (key_ == "signature") signature.reset();
    }

    // 0 outside the file's object, 1 among its own members, higher inside their values.
    int depth_ = 0;
    bool wasObject_ = false;
    std::string key_;
};

}  // namespace

LanguagePackFile::Failure::Failure(Kind kind, long long format)
    : Error(describe(kind, format)), kind_(kind), format_(format) {}

LanguagePackFile::Contents LanguagePackFile::Contents::fromJson(std::string_view text) {
    nlohmann::json root = readJson(text);
    if (root.is_discarded() || !root.is_object()) throw Failure::unreadable();
    Contents contents;
    contents.id = requiredText(root, "id");
    contents.version = requiredText(root, "version");
    contents.minAppVersion = optionalText(root, "minAppVersion", "0");
    contents.note = optionalText(root, "note", "");
    const nlohmann::json* layers = optionalArray(root, "layers");
    // The list of layers must be present, but it may be empty.
    if (!layers) throw Failure::unreadable();
    for (const nlohmann::json& layer : *layers) contents.layers.push_back(layerFrom(layer));
    if (contents.id.empty() || contents.version.empty()) throw Failure::unreadable();
    return contents;
}

std::string LanguagePackFile::Contents::json() const {
    nlohmann::json root = {{"id", id}, {"version", version}, {"minAppVersion", minAppVersion}};
    // An empty note is left out; fromJson() reads a missing one as empty, so the value survives
    // the round trip.
    if (!note.empty()) root["note"] = note;
    root["layers"] = nlohmann::json::array();
    for (const Layer& layer : layers) {
        nlohmann::json topics = nlohmann::json::array();
        for (const Topic& t : layer.topics) {
            topics.push_back(
                {{"word", t.word}, {"lookback", t.lookback}, {"rules", entriesJson(t.rules, "replacement")}});
        }
        // clang-format off
        root["layers"].push_back({
            {"name", layer.name},
            {"rules", entriesJson(layer.rules, "replacement")},
            {"topics", topics},
            {"hebrewNotes", entriesJson(layer.hebrewNotes, "note")},
            {"sermonNotes", entriesJson(layer.sermonNotes, "note")},
            {"bibleNameNotes", entriesJson(layer.bibleNameNotes, "note")},
            {"vocabulary", layer.vocabulary},
            {"excludedShortTerms", layer.excludedShortTerms},
            {"chapterCounts", layer.chapterCounts},
            {"prompts", layer.prompts},
        });
        // clang-format on
    }
    // dump() throws when a text is not valid UTF-8.
    return root.dump();
}

// Reads entries of the form "id:key", the key in Base64, separated by commas, semicolons or line
// ends. Spaces around either part are trimmed.
LanguagePackFile::KeyRing LanguagePackFile::parseKeyRing(std::string_view text) {
    KeyRing ring;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find_first_of(",;\n", start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view entry = text.substr(start, end - start);
        std::size_t colon = entry.find(':');
        // The first colon divides the entry, so an id cannot contain one. Entries without a colon,
        // such as the empty piece after a trailing comma, are skipped.
        if (colon != std::string_view::npos) {
            auto trim = [](std::string_view s) {
                while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
                while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
                return s;
            };
            std::string_view id = trim(entry.substr(0, colon));
            auto key = base64::decode(trim(entry.substr(colon + 1)));
            // An entry with an empty id, bad Base64 or a key of the wrong length is passed over
            // without an error. When an id is repeated, the later valid entry stands.
            if (!id.empty() && key && key->size() == crypto::kSymmetricKeySize) ring[std::string(id)] = *key;
        }
        start = end + 1;
    }
    return ring;
}

// Gives "cantavo-pack/1/k1" for format 1 and key id "k1". Sealing and opening must use the
// identical text, so its spelling is part of the file format.
std::string LanguagePackFile::payloadContext(int format, std::string_view keyId) {
    return "cantavo-pack/" + std::to_string(format) + "/" + std::string(keyId);
}

// The same token and salt give the same key, so only the salt has to be stored with the file.
LanguagePackFile::Bytes LanguagePackFile::deviceKey(std::string_view token, const Bytes& salt) {
    return crypto::hkdfSha256(crypto::view(token), salt, crypto::view(kDeviceSealInfo), crypto::kSymmetricKeySize);
}

LanguagePackFile::Contents LanguagePackFile::open(const Bytes& file, std::string_view publicKey,
                                                  const std::optional<Bytes>& key, const KeyRing& keys) {
    // Sealed bytes are not an envelope; callers pass them through unsealForDevice() first. Testing
    // this before parsing reports otherDevice instead of a damaged file.
    if (startsWith(file, deviceSealMagic)) throw Failure::otherDevice();
    if (file.size() > kMaximumSize) throw Failure::unreadable();

    const Envelope envelope = Envelope::read(file);
    if (!envelope.format) throw Failure::unreadable();
    // Judged before the other members are required, so a format with a different set of members is
    // reported as unknown and not as damaged.
    if (*envelope.format != kFormat) throw Failure::unknownFormat(*envelope.format);

    if (!envelope.keyId || !envelope.payload || !envelope.signature) throw Failure::unreadable();
    const std::string& keyId = *envelope.keyId;
    auto payload = base64::decode(*envelope.payload);
    auto signature = base64::decode(*envelope.signature);
    if (!payload || !signature || signature->size() != crypto::kEd25519SignatureSize) throw Failure::unreadable();

    // Nothing is decrypted before the publisher's signature holds.
    auto verifyingKey = base64::decode(publicKey);
    // An unusable public key is reported as a bad signature too. The signature is checked over the
    // decoded payload bytes, not over their Base64 text.
    if (!verifyingKey || verifyingKey->size() != crypto::kEd25519KeySize ||
        !crypto::verifyEd25519(*verifyingKey, *payload, *signature)) {
        throw Failure::badSignature();
    }

    const Bytes* openingKey = nullptr;
    // A key given by the caller takes precedence, and the ring is not consulted even if that key
    // fails. Without one, the file's keyId selects the key.
    if (key) {
        openingKey = &*key;
    } else if (auto it = keys.find(keyId); it != keys.end()) {
        openingKey = &it->second;
    }
    if (!openingKey) throw Failure::wrongKey();
    auto plaintext = crypto::open(*openingKey, *payload, crypto::view(payloadContext(kFormat, keyId)));
    // A key that is absent and a key that does not open the payload give the same failure.
    if (!plaintext) throw Failure::wrongKey();
    std::string text(plaintext->begin(), plaintext->end());
    crypto::wipe(*plaintext);
    return Contents::fromJson(text);
}

LanguagePackFile::Bytes LanguagePackFile::unsealForDevice(const Bytes& bytes, const std::optional<std::string>& token) {
    // Bytes without the magic are returned unchanged, so callers can pass any pack file through
    // here.
    if (!startsWith(bytes, deviceSealMagic)) return bytes;
    const std::size_t head = deviceSealMagic.size() + kDeviceSaltSize;
    // The least size covers magic, salt, nonce and tag, so the iterators and the subspan below
    // stay within the bytes.
    if (!token || token->empty() || bytes.size() < head + crypto::kNonceSize + crypto::kTagSize) {
        throw Failure::otherDevice();
    }
    Bytes salt(bytes.begin() + static_cast<std::ptrdiff_t>(deviceSealMagic.size()),
               bytes.begin() + static_cast<std::ptrdiff_t>(head));
    Bytes key = deviceKey(*token, salt);
    // Magic and salt serve as the context of the sealed data, so whatever seals a file has to pass
    // these same leading bytes.
    Bytes context(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(head));
    auto opened = crypto::open(key, crypto::ByteView(bytes).subspan(head), context);
    // Wiped before the result is examined, so the key is cleared on the failing path as well.
    crypto::wipe(key);
    if (!opened) throw Failure::otherDevice();
    return *opened;
}

}  // namespace cantavo
