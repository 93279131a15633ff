#pragma once
// The parts a tokenizer file describes (normalizer, pre-tokenizer, decoder, BPE model, added
// tokens, post-processor), as the tokenizer runs them, and the readers that make each from its
// JSON in tokenizer.json. Every reader checks what it reads and refuses, by name, a part it does not
// support. Internal to the tokenizer.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>
#include <unicode/umachine.h>

namespace cantavo::tokenizer {

using json = nlohmann::json;

// ---- Text

// The scalars of a text with their byte ranges.
struct CodePoint {
    UChar32 value;
    std::size_t start;
    std::size_t end;
};
std::vector<CodePoint> codePoints(std::string_view s);
std::string replaceAll(std::string_view s, std::string_view from, std::string_view to);

// ---- Parts

// A text in, the normalized text out.
using Normalizer = std::function<std::string(std::string)>;
// A text in, the pieces the model encodes one by one out.
using PreTokenizer = std::function<std::vector<std::string>(const std::string&, bool firstSection)>;
// Token texts in, token texts out (the last step joins them).
using Decoder = std::function<std::vector<std::string>(std::vector<std::string>)>;

struct AddedToken {
    int id = 0;
    std::string content;
    bool singleWord = false;
    bool leftStrip = false;
    bool rightStrip = false;
    bool normalized = true;
    bool special = false;
};

struct PairHash {
    std::size_t operator()(const std::pair<int, int>& p) const {
        return std::hash<std::int64_t>()((static_cast<std::int64_t>(p.first) << 32) ^
                                         static_cast<std::uint32_t>(p.second));
    }
};

struct Bpe {
    std::unordered_map<std::string, int> vocabulary;
    std::unordered_map<std::pair<int, int>, std::pair<int, int>, PairHash> merges;  // pair -> (rank, merged id)
    std::optional<int> unknown;
    bool fuseUnknown = false;
    bool byteFallback = false;
    bool ignoreMerges = false;

    std::optional<int> find(std::string_view token) const {
        auto it = vocabulary.find(std::string(token));
        if (it == vocabulary.end()) return std::nullopt;
        return it->second;
    }

    // Appends the token ids of one pre-tokenized piece of text.
    void encode(const std::string& word, std::vector<int>& out) const;

    // Merges the pair of the lowest rank first (the leftmost among equals) until none applies.
    void mergeAll(std::vector<int>& symbols) const;
};

// The post-processor's template for one sequence: a token id, or the text (true).
using SequenceTemplate = std::vector<std::variant<int, bool>>;

// ---- Readers; each throws TokenizerError naming what it refuses

[[noreturn]] void fail(const std::string& what);
// `key` of an object; null when it is missing or the value is not an object.
const json& member(const json& object, const char* key);
// Text, or `fallback` when the key is missing.
std::string textOf(const json& object, const char* key, std::string fallback = {});
// True or false, or `fallback` when the key is missing.
bool flag(const json& object, const char* key, bool fallback);
int tokenId(const json& value);

// Each part is none when the file gives none.
Normalizer readNormalizer(const json& spec);
PreTokenizer readPreTokenizer(const json& spec);
Decoder readDecoder(const json& spec);
Bpe readModel(const json& spec);
AddedToken readAddedToken(const json& entry);
SequenceTemplate readPostProcessor(const json& spec);
// The token a configuration names: a text, or an added-token object with its "content".
std::optional<std::string> specialToken(const json& configuration, const char* key);

}  // namespace cantavo::tokenizer
