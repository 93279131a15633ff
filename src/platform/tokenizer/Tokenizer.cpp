#include "platform/tokenizer/Tokenizer.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <queue>
#include <unordered_map>
#include <variant>

#include "core/CodePoints.h"
#include "core/JsonReader.h"
#include "core/Regex.h"
#include "core/Text.h"

namespace cantavo {
namespace {

using json = nlohmann::json;

// Nested sequences of normalizers, pre-tokenizers or decoders deeper than this are refused.
constexpr int kMaxNesting = 16;
// Token ids above this are refused (the largest vocabularies hold a few hundred thousand).
constexpr int kMaxTokenId = 1 << 24;

[[noreturn]] void fail(const std::string& what) { throw TokenizerError("The tokenizer file " + what + "."); }

const json& member(const json& object, const char* key) {
    static const json null;
    if (!object.is_object()) return null;
    auto it = object.find(key);
    return it == object.end() ? null : *it;
}

std::string textOf(const json& object, const char* key, std::string fallback = {}) {
    const json& value = member(object, key);
    if (value.is_null()) return fallback;
    if (!value.is_string()) fail("gives \"" + std::string(key) + "\" as something other than text");
    return value.get<std::string>();
}

bool flag(const json& object, const char* key, bool fallback) {
    const json& value = member(object, key);
    if (value.is_null()) return fallback;
    if (!value.is_boolean()) fail("gives \"" + std::string(key) + "\" as something other than true or false");
    return value.get<bool>();
}

int tokenId(const json& value) {
    if (!value.is_number_integer()) fail("gives a token id that is not a whole number");
    auto id = value.get<std::int64_t>();
    if (id < 0 || id > kMaxTokenId) fail("gives a token id out of range (" + std::to_string(id) + ")");
    return static_cast<int>(id);
}

std::string type(const json& object) {
    if (!object.is_object()) fail("holds a part that is not an object");
    return textOf(object, "type");
}

// ---- UTF-8 and characters

struct CodePoint {
    UChar32 value;
    std::size_t start;
    std::size_t end;
};

std::vector<CodePoint> codePoints(std::string_view s) {
    std::vector<CodePoint> points;
    codepoints::forEach(s, [&](UChar32 c, std::size_t start, std::size_t end) { points.push_back({c, start, end}); });
    return points;
}

std::string utf8(UChar32 c) {
    std::string out;
    icu::UnicodeString(c).toUTF8String(out);
    return out;
}

bool isWordCharacter(UChar32 c) { return u_isalnum(c) || c == '_'; }

std::string replaceAll(std::string_view s, std::string_view from, std::string_view to) {
    if (from.empty()) return std::string(s);
    std::string out;
    std::size_t at = 0;
    for (;;) {
        std::size_t found = s.find(from, at);
        if (found == std::string_view::npos) break;
        out.append(s.substr(at, found - at)).append(to);
        at = found + from.size();
    }
    out.append(s.substr(at));
    return out;
}

// A pattern as the file gives it: {"String": literal} or {"Regex": ICU pattern}.
struct Pattern {
    std::string literal;
    std::shared_ptr<const Regex> regex;

    static Pattern read(const json& value) {
        Pattern pattern;
        if (!value.is_object()) fail("gives a pattern that is not an object");
        if (value.contains("String")) {
            pattern.literal = textOf(value, "String");
            if (pattern.literal.empty()) fail("gives an empty pattern");
        } else if (value.contains("Regex")) {
            try {
                pattern.regex =
                    std::make_shared<Regex>(textOf(value, "Regex"), Regex::Options{false, Regex::kOutsideTimeLimit});
            } catch (const Regex::SyntaxError& e) {
                fail("gives a pattern that does not compile (" + e.description() + ")");
            }
        } else {
            fail("gives a pattern that is neither a string nor a regular expression");
        }
        return pattern;
    }

    // Byte ranges of every match, in order, without overlaps.
    std::vector<std::pair<std::size_t, std::size_t>> matches(std::string_view s) const {
        std::vector<std::pair<std::size_t, std::size_t>> found;
        if (regex) {
            for (const auto& m : regex->allMatches(s)) {
                if (m.end() > m.start()) found.emplace_back(m.start(), m.end());
            }
            return found;
        }
        std::size_t at = 0;
        while ((at = s.find(literal, at)) != std::string_view::npos) {
            found.emplace_back(at, at + literal.size());
            at += literal.size();
        }
        return found;
    }

    std::string replace(std::string_view s, std::string_view content) const {
        if (!regex) return replaceAll(s, literal, content);
        std::string out;
        std::size_t at = 0;
        for (auto [start, end] : matches(s)) {
            out.append(s.substr(at, start - at)).append(content);
            at = end;
        }
        out.append(s.substr(at));
        return out;
    }
};

// ---- Normalizers

using Normalizer = std::function<std::string(std::string)>;

Normalizer unicodeForm(const icu::Normalizer2* (*instance)(UErrorCode&)) {
    return [instance](std::string s) {
        UErrorCode status = U_ZERO_ERROR;
        const icu::Normalizer2* normalizer = instance(status);
        icu::UnicodeString normalized = normalizer->normalize(icu::UnicodeString::fromUTF8(s), status);
        if (U_FAILURE(status)) throw TokenizerError("The text could not be normalized.");
        std::string out;
        normalized.toUTF8String(out);
        return out;
    };
}

Normalizer readNormalizer(const json& spec, int depth) {
    if (spec.is_null()) return {};
    if (depth > kMaxNesting) fail("nests its normalizers too deeply");
    std::string kind = type(spec);
    if (kind == "Sequence") {
        const json& list = member(spec, "normalizers");
        if (!list.is_array()) fail("gives a normalizer sequence without a list");
        std::vector<Normalizer> steps;
        for (const auto& item : list) {
            if (auto step = readNormalizer(item, depth + 1)) steps.push_back(std::move(step));
        }
        return [steps](std::string s) {
            for (const auto& step : steps) s = step(std::move(s));
            return s;
        };
    }
    if (kind == "Replace") {
        Pattern pattern = Pattern::read(member(spec, "pattern"));
        std::string content = textOf(spec, "content");
        return [pattern, content](std::string s) { return pattern.replace(s, content); };
    }
    if (kind == "Prepend") {
        std::string prepend = textOf(spec, "prepend");
        return [prepend](std::string s) { return s.empty() ? s : prepend + s; };
    }
    if (kind == "Strip") {
        bool left = flag(spec, "strip_left", true), right = flag(spec, "strip_right", true);
        return [left, right](std::string s) {
            auto points = codePoints(s);
            std::size_t from = 0, to = points.size();
            while (left && from < to && u_isUWhiteSpace(points[from].value)) ++from;
            while (right && to > from && u_isUWhiteSpace(points[to - 1].value)) --to;
            if (from == to) return std::string();
            return s.substr(points[from].start, points[to - 1].end - points[from].start);
        };
    }
    if (kind == "Lowercase") return [](std::string s) { return text::lowercased(s); };
    if (kind == "NFC") return unicodeForm(&icu::Normalizer2::getNFCInstance);
    if (kind == "NFD") return unicodeForm(&icu::Normalizer2::getNFDInstance);
    if (kind == "NFKC") return unicodeForm(&icu::Normalizer2::getNFKCInstance);
    if (kind == "NFKD") return unicodeForm(&icu::Normalizer2::getNFKDInstance);
    fail("uses a normalizer this reader does not support (" + kind + ")");
}

// ---- Pre-tokenizers: a text in, the pieces the model encodes one by one out

using PreTokenizer = std::function<std::vector<std::string>(const std::string&, bool firstSection)>;

enum class SplitBehavior { removed, isolated, mergedWithPrevious, mergedWithNext, contiguous };

SplitBehavior readBehavior(const json& spec) {
    std::string behavior = textOf(spec, "behavior", "Isolated");
    if (behavior == "Removed") return SplitBehavior::removed;
    if (behavior == "Isolated") return SplitBehavior::isolated;
    if (behavior == "MergedWithPrevious") return SplitBehavior::mergedWithPrevious;
    if (behavior == "MergedWithNext") return SplitBehavior::mergedWithNext;
    if (behavior == "Contiguous") return SplitBehavior::contiguous;
    fail("gives a split behaviour this reader does not know (" + behavior + ")");
}

// Cuts a text at the given delimiter ranges and joins the parts as the behaviour says.
std::vector<std::string> splitBy(const std::string& s,
                                 const std::vector<std::pair<std::size_t, std::size_t>>& delimiters,
                                 SplitBehavior behavior, bool invert) {
    struct Segment {
        std::size_t start, end;
        bool match;
    };
    std::vector<Segment> segments;
    std::size_t at = 0;
    for (auto [start, end] : delimiters) {
        if (start > at) segments.push_back({at, start, invert});
        segments.push_back({start, end, !invert});
        at = end;
    }
    if (at < s.size()) segments.push_back({at, s.size(), invert});

    std::vector<std::pair<std::size_t, std::size_t>> parts;
    bool previousMatch = false;
    switch (behavior) {
        case SplitBehavior::removed:
            for (const auto& segment : segments) {
                if (!segment.match) parts.emplace_back(segment.start, segment.end);
            }
            break;
        case SplitBehavior::isolated:
            for (const auto& segment : segments) parts.emplace_back(segment.start, segment.end);
            break;
        case SplitBehavior::mergedWithPrevious:
            for (const auto& segment : segments) {
                if (segment.match && !previousMatch && !parts.empty()) parts.back().second = segment.end;
                else parts.emplace_back(segment.start, segment.end);
                previousMatch = segment.match;
            }
            break;
        case SplitBehavior::mergedWithNext:
            for (auto it = segments.rbegin(); it != segments.rend(); ++it) {
                if (it->match && !previousMatch && !parts.empty()) parts.back().first = it->start;
                else parts.emplace_back(it->start, it->end);
                previousMatch = it->match;
            }
            std::reverse(parts.begin(), parts.end());
            break;
        case SplitBehavior::contiguous:
            for (const auto& segment : segments) {
                if (segment.match == previousMatch && !parts.empty()) parts.back().second = segment.end;
                else parts.emplace_back(segment.start, segment.end);
                previousMatch = segment.match;
            }
            break;
    }
    std::vector<std::string> pieces;
    for (auto [start, end] : parts) pieces.push_back(s.substr(start, end - start));
    return pieces;
}

// The byte-level alphabet: every byte as a printable character (the visible bytes as themselves,
// the others from U+0100 on), so that any text encodes without unknown tokens.
const std::vector<std::string>& byteAlphabet() {
    static const std::vector<std::string> alphabet = [] {
        std::vector<std::string> table(256);
        int next = 256;
        for (int b = 0; b < 256; ++b) {
            bool visible = (b >= '!' && b <= '~') || (b >= 0xA1 && b <= 0xAC) || (b >= 0xAE && b <= 0xFF);
            table[b] = utf8(visible ? b : next++);
        }
        return table;
    }();
    return alphabet;
}

const std::unordered_map<std::string, unsigned char>& byteAlphabetInverse() {
    static const std::unordered_map<std::string, unsigned char> inverse = [] {
        std::unordered_map<std::string, unsigned char> map;
        for (int b = 0; b < 256; ++b) map[byteAlphabet()[b]] = static_cast<unsigned char>(b);
        return map;
    }();
    return inverse;
}

const Regex& byteLevelPattern() {
    static const Regex pattern("'s|'t|'re|'ve|'m|'ll|'d| ?\\p{L}+| ?\\p{N}+| ?[^\\s\\p{L}\\p{N}]+|\\s+(?!\\S)|\\s+",
                               Regex::Options{false, 0});
    return pattern;
}

std::vector<std::pair<std::size_t, std::size_t>> regexRanges(const Regex& regex, std::string_view s) {
    std::vector<std::pair<std::size_t, std::size_t>> ranges;
    for (const auto& m : regex.allMatches(s)) {
        if (m.end() > m.start()) ranges.emplace_back(m.start(), m.end());
    }
    return ranges;
}

// Ranges of runs of characters for which `test` holds: each character alone, or whole runs.
std::vector<std::pair<std::size_t, std::size_t>> characterRanges(std::string_view s, bool (*test)(UChar32), bool each) {
    std::vector<std::pair<std::size_t, std::size_t>> ranges;
    for (const auto& point : codePoints(s)) {
        if (!test(point.value)) continue;
        if (!each && !ranges.empty() && ranges.back().second == point.start) ranges.back().second = point.end;
        else ranges.emplace_back(point.start, point.end);
    }
    return ranges;
}

bool isNumeric(UChar32 c) {
    auto category = u_charType(c);
    return category == U_DECIMAL_DIGIT_NUMBER || category == U_LETTER_NUMBER || category == U_OTHER_NUMBER;
}
bool isWhiteSpace(UChar32 c) { return u_isUWhiteSpace(c); }

PreTokenizer readPreTokenizer(const json& spec, int depth) {
    if (spec.is_null()) return {};
    if (depth > kMaxNesting) fail("nests its pre-tokenizers too deeply");
    std::string kind = type(spec);
    if (kind == "Sequence") {
        const json& list = member(spec, "pretokenizers");
        if (!list.is_array()) fail("gives a pre-tokenizer sequence without a list");
        std::vector<PreTokenizer> steps;
        for (const auto& item : list) {
            if (auto step = readPreTokenizer(item, depth + 1)) steps.push_back(std::move(step));
        }
        return [steps](const std::string& s, bool first) {
            std::vector<std::string> pieces{s};
            for (const auto& step : steps) {
                std::vector<std::string> next;
                for (std::size_t i = 0; i < pieces.size(); ++i) {
                    for (auto& piece : step(pieces[i], first && i == 0)) next.push_back(std::move(piece));
                }
                pieces = std::move(next);
            }
            return pieces;
        };
    }
    if (kind == "Split") {
        Pattern pattern = Pattern::read(member(spec, "pattern"));
        SplitBehavior behavior = readBehavior(spec);
        bool invert = flag(spec, "invert", false);
        return [pattern, behavior, invert](const std::string& s, bool) {
            return splitBy(s, pattern.matches(s), behavior, invert);
        };
    }
    if (kind == "ByteLevel") {
        bool prefixSpace = flag(spec, "add_prefix_space", true);
        bool useRegex = flag(spec, "use_regex", true);
        return [prefixSpace, useRegex](const std::string& s, bool) {
            std::string spaced = prefixSpace && !s.starts_with(' ') ? " " + s : s;
            std::vector<std::string> parts =
                useRegex ? splitBy(spaced, regexRanges(byteLevelPattern(), spaced), SplitBehavior::isolated, false)
                         : std::vector<std::string>{spaced};
            for (auto& part : parts) {
                std::string mapped;
                for (unsigned char b : part) mapped += byteAlphabet()[b];
                part = std::move(mapped);
            }
            return parts;
        };
    }
    if (kind == "Metaspace") {
        std::string replacement = textOf(spec, "replacement", "\u2581");
        std::string scheme = textOf(spec, "prepend_scheme", flag(spec, "add_prefix_space", true) ? "always" : "never");
        if (scheme != "always" && scheme != "first" && scheme != "never")
            fail("gives a prepend scheme this reader does not know (" + scheme + ")");
        bool split = flag(spec, "split", true);
        return [replacement, scheme, split](const std::string& s, bool first) {
            std::string replaced = replaceAll(s, " ", replacement);
            bool prepend = scheme == "always" || (scheme == "first" && first);
            if (prepend && !replaced.starts_with(replacement)) replaced = replacement + replaced;
            if (!split) return std::vector<std::string>{replaced};
            std::vector<std::pair<std::size_t, std::size_t>> marks;
            std::size_t at = 0;
            while ((at = replaced.find(replacement, at)) != std::string::npos) {
                marks.emplace_back(at, at + replacement.size());
                at += replacement.size();
            }
            return splitBy(replaced, marks, SplitBehavior::mergedWithNext, false);
        };
    }
    if (kind == "Whitespace") {
        return [](const std::string& s, bool) {
            static const Regex words("\\w+|[^\\w\\s]+", Regex::Options{false, 0});
            return splitBy(s, regexRanges(words, s), SplitBehavior::removed, true);
        };
    }
    if (kind == "WhitespaceSplit") {
        return [](const std::string& s, bool) {
            return splitBy(s, characterRanges(s, &isWhiteSpace, false), SplitBehavior::removed, false);
        };
    }
    if (kind == "Digits") {
        bool individual = flag(spec, "individual_digits", false);
        return [individual](const std::string& s, bool) {
            return splitBy(s, characterRanges(s, &isNumeric, individual),
                           individual ? SplitBehavior::isolated : SplitBehavior::contiguous, false);
        };
    }
    fail("uses a pre-tokenizer this reader does not support (" + kind + ")");
}

// ---- Decoders: token texts in, token texts out (the last step joins them)

using Decoder = std::function<std::vector<std::string>(std::vector<std::string>)>;

std::optional<unsigned char> fallbackByte(const std::string& token) {
    if (token.size() != 6 || !token.starts_with("<0x") || token.back() != '>') return std::nullopt;
    unsigned value = 0;
    for (char c : token.substr(3, 2)) {
        int digit = std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : -1;
        if (digit < 0) return std::nullopt;
        value = value * 16 + static_cast<unsigned>(digit);
    }
    return static_cast<unsigned char>(value);
}

Decoder readDecoder(const json& spec, int depth) {
    if (spec.is_null()) return {};
    if (depth > kMaxNesting) fail("nests its decoders too deeply");
    std::string kind = type(spec);
    if (kind == "Sequence") {
        const json& list = member(spec, "decoders");
        if (!list.is_array()) fail("gives a decoder sequence without a list");
        std::vector<Decoder> steps;
        for (const auto& item : list) {
            if (auto step = readDecoder(item, depth + 1)) steps.push_back(std::move(step));
        }
        return [steps](std::vector<std::string> tokens) {
            for (const auto& step : steps) tokens = step(std::move(tokens));
            return tokens;
        };
    }
    if (kind == "Replace") {
        Pattern pattern = Pattern::read(member(spec, "pattern"));
        std::string content = textOf(spec, "content");
        return [pattern, content](std::vector<std::string> tokens) {
            for (auto& token : tokens) token = pattern.replace(token, content);
            return tokens;
        };
    }
    if (kind == "ByteFallback") {
        return [](std::vector<std::string> tokens) {
            std::vector<std::string> out;
            std::string bytes;
            std::size_t count = 0;
            auto flush = [&] {
                if (count == 0) return;
                if (text::isValidUtf8(bytes)) out.push_back(bytes);
                else
                    for (std::size_t i = 0; i < count; ++i) out.push_back("\uFFFD");
                bytes.clear();
                count = 0;
            };
            for (auto& token : tokens) {
                if (auto byte = fallbackByte(token)) {
                    bytes.push_back(static_cast<char>(*byte));
                    ++count;
                    continue;
                }
                flush();
                out.push_back(std::move(token));
            }
            flush();
            return out;
        };
    }
    if (kind == "Fuse") {
        return [](std::vector<std::string> tokens) {
            std::string joined;
            for (const auto& token : tokens) joined += token;
            return std::vector<std::string>{joined};
        };
    }
    if (kind == "Strip") {
        std::string content = textOf(spec, "content", " ");
        const json& start = member(spec, "start");
        const json& stop = member(spec, "stop");
        if (!start.is_number_unsigned() || !stop.is_number_unsigned()) fail("gives a strip decoder without counts");
        std::size_t leading = start.get<std::size_t>(), trailing = stop.get<std::size_t>();
        if (content.empty()) fail("gives a strip decoder without content");
        return [content, leading, trailing](std::vector<std::string> tokens) {
            for (auto& token : tokens) {
                for (std::size_t i = 0; i < leading && token.starts_with(content); ++i) token.erase(0, content.size());
                for (std::size_t i = 0; i < trailing && token.ends_with(content); ++i)
                    token.erase(token.size() - content.size());
            }
            return tokens;
        };
    }
    if (kind == "ByteLevel") {
        return [](std::vector<std::string> tokens) {
            std::string joined;
            for (const auto& token : tokens) joined += token;
            std::string bytes;
            for (const auto& point : codePoints(joined)) {
                std::string character = joined.substr(point.start, point.end - point.start);
                auto it = byteAlphabetInverse().find(character);
                if (it != byteAlphabetInverse().end()) bytes.push_back(static_cast<char>(it->second));
                else bytes += character;
            }
            if (!text::isValidUtf8(bytes)) {
                // Broken sequences read as replacement characters, as a lenient UTF-8 reader does.
                std::string repaired;
                icu::UnicodeString::fromUTF8(bytes).toUTF8String(repaired);
                bytes = std::move(repaired);
            }
            return std::vector<std::string>{bytes};
        };
    }
    if (kind == "Metaspace") {
        std::string replacement = textOf(spec, "replacement", "\u2581");
        std::string scheme = textOf(spec, "prepend_scheme", flag(spec, "add_prefix_space", true) ? "always" : "never");
        return [replacement, scheme](std::vector<std::string> tokens) {
            for (std::size_t i = 0; i < tokens.size(); ++i) {
                tokens[i] = replaceAll(tokens[i], replacement, " ");
                if (i == 0 && scheme != "never" && tokens[i].starts_with(' ')) tokens[i].erase(0, 1);
            }
            return tokens;
        };
    }
    fail("uses a decoder this reader does not support (" + kind + ")");
}

// ---- Added tokens

struct AddedToken {
    int id = 0;
    std::string content;
    bool singleWord = false;
    bool leftStrip = false;
    bool rightStrip = false;
    bool normalized = true;
    bool special = false;
};

// Finds added tokens in a text, leftmost first, the longest at a place.
class AddedTokenMatcher {
public:
    void add(const std::string& content, std::size_t token) {
        if (content.empty()) return;
        std::size_t node = 0;
        for (unsigned char c : content) {
            auto it = nodes_[node].next.find(c);
            if (it == nodes_[node].next.end()) {
                nodes_.push_back({});
                it = nodes_[node].next.emplace(c, nodes_.size() - 1).first;
            }
            node = it->second;
        }
        nodes_[node].token = token;
    }
    bool empty() const { return nodes_.size() == 1; }
    bool mayStartWith(char c) const { return nodes_[0].next.count(static_cast<unsigned char>(c)) > 0; }

    struct Match {
        std::size_t start, end, token;
    };
    // The candidates at `at`, longest first.
    std::vector<Match> at(std::string_view s, std::size_t at) const {
        std::vector<Match> found;
        std::size_t node = 0;
        for (std::size_t i = at; i < s.size(); ++i) {
            auto it = nodes_[node].next.find(static_cast<unsigned char>(s[i]));
            if (it == nodes_[node].next.end()) break;
            node = it->second;
            if (nodes_[node].token) found.push_back({at, i + 1, *nodes_[node].token});
        }
        std::reverse(found.begin(), found.end());
        return found;
    }

private:
    struct Node {
        std::map<unsigned char, std::size_t> next;
        std::optional<std::size_t> token;
    };
    std::vector<Node> nodes_{Node{}};
};

// ---- The BPE model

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

    void encode(const std::string& word, std::vector<int>& out) const {
        if (word.empty()) return;
        if (ignoreMerges) {
            if (auto id = find(word)) {
                out.push_back(*id);
                return;
            }
        }
        std::vector<int> symbols;
        bool lastUnknown = false;
        for (const auto& point : codePoints(word)) {
            std::string character = word.substr(point.start, point.end - point.start);
            if (auto id = find(character)) {
                symbols.push_back(*id);
                lastUnknown = false;
                continue;
            }
            if (byteFallback) {
                std::vector<int> bytes;
                for (unsigned char b : character) {
                    char name[8];
                    std::snprintf(name, sizeof name, "<0x%02X>", b);
                    if (auto id = find(name)) bytes.push_back(*id);
                }
                if (bytes.size() == character.size()) {
                    symbols.insert(symbols.end(), bytes.begin(), bytes.end());
                    lastUnknown = false;
                    continue;
                }
            }
            if (!unknown) continue;  // without an unknown token the character is left out
            if (!(fuseUnknown && lastUnknown)) symbols.push_back(*unknown);
            lastUnknown = true;
        }
        mergeAll(symbols);
        out.insert(out.end(), symbols.begin(), symbols.end());
    }

    // Merges the pair of the lowest rank first (the leftmost among equals) until none applies.
    void mergeAll(std::vector<int>& symbols) const {
        const std::size_t n = symbols.size();
        if (n < 2) return;
        std::vector<int> id(symbols);
        std::vector<std::ptrdiff_t> previous(n), next(n);
        std::vector<bool> alive(n, true);
        for (std::size_t i = 0; i < n; ++i) {
            previous[i] = static_cast<std::ptrdiff_t>(i) - 1;
            next[i] = i + 1 < n ? static_cast<std::ptrdiff_t>(i + 1) : -1;
        }
        struct Candidate {
            int rank;
            std::size_t position;
            int left, right;
            bool operator>(const Candidate& other) const {
                return rank != other.rank ? rank > other.rank : position > other.position;
            }
        };
        std::priority_queue<Candidate, std::vector<Candidate>, std::greater<>> queue;
        auto offer = [&](std::size_t left) {
            if (next[left] < 0) return;
            auto right = static_cast<std::size_t>(next[left]);
            auto it = merges.find({id[left], id[right]});
            if (it != merges.end()) queue.push({it->second.first, left, id[left], id[right]});
        };
        for (std::size_t i = 0; i + 1 < n; ++i) offer(i);
        while (!queue.empty()) {
            Candidate top = queue.top();
            queue.pop();
            std::size_t left = top.position;
            if (!alive[left] || next[left] < 0) continue;
            auto right = static_cast<std::size_t>(next[left]);
            if (id[left] != top.left || id[right] != top.right) continue;  // stale
            id[left] = merges.at({top.left, top.right}).second;
            alive[right] = false;
            next[left] = next[right];
            if (next[right] >= 0) previous[static_cast<std::size_t>(next[right])] = static_cast<std::ptrdiff_t>(left);
            if (previous[left] >= 0) offer(static_cast<std::size_t>(previous[left]));
            offer(left);
        }
        symbols.clear();
        for (std::ptrdiff_t i = 0; i >= 0; i = next[static_cast<std::size_t>(i)])
            symbols.push_back(id[static_cast<std::size_t>(i)]);
    }
};

Bpe readModel(const json& spec) {
    std::string kind = type(spec);
    if (kind != "BPE") fail("uses a model this reader does not support (" + (kind.empty() ? "untyped" : kind) + ")");
    if (!textOf(spec, "continuing_subword_prefix").empty() || !textOf(spec, "end_of_word_suffix").empty())
        fail("uses subword prefixes or suffixes, which this reader does not support");
    const json& dropout = member(spec, "dropout");
    if (!dropout.is_null() && !(dropout.is_number() && dropout.get<double>() == 0))
        fail("asks for BPE dropout, which this reader does not support");
    Bpe bpe;
    const json& vocabulary = member(spec, "vocab");
    if (!vocabulary.is_object()) fail("has no vocabulary");
    for (const auto& [token, id] : vocabulary.items()) bpe.vocabulary[token] = tokenId(id);
    const json& merges = member(spec, "merges");
    if (!merges.is_array()) fail("has no list of merges");
    int rank = 0;
    for (const auto& merge : merges) {
        std::string left, right;
        if (merge.is_string()) {
            auto line = merge.get<std::string>();
            auto space = line.find(' ');
            if (space == std::string::npos || line.find(' ', space + 1) != std::string::npos)
                fail("holds a merge that is not two tokens (\"" + line + "\")");
            left = line.substr(0, space);
            right = line.substr(space + 1);
        } else if (merge.is_array() && merge.size() == 2 && merge[0].is_string() && merge[1].is_string()) {
            left = merge[0].get<std::string>();
            right = merge[1].get<std::string>();
        } else {
            fail("holds a merge that is not two tokens");
        }
        auto a = bpe.find(left), b = bpe.find(right), merged = bpe.find(left + right);
        if (!a || !b || !merged)
            fail("holds a merge of tokens outside its vocabulary (\"" + left + " " + right + "\")");
        bpe.merges.try_emplace({*a, *b}, rank++, *merged);
    }
    std::string unknown = textOf(spec, "unk_token");
    if (!unknown.empty()) {
        bpe.unknown = bpe.find(unknown);
        if (!bpe.unknown) fail("names an unknown token outside its vocabulary");
    }
    bpe.fuseUnknown = flag(spec, "fuse_unk", false);
    bpe.byteFallback = flag(spec, "byte_fallback", false);
    bpe.ignoreMerges = flag(spec, "ignore_merges", false);
    return bpe;
}

// The token a configuration names: a text, or an added-token object with its "content".
std::optional<std::string> specialToken(const json& configuration, const char* key) {
    const json& value = member(configuration, key);
    if (value.is_string()) return value.get<std::string>();
    if (value.is_object() && member(value, "content").is_string()) return member(value, "content").get<std::string>();
    return std::nullopt;
}

std::string cleanUpSpaces(std::string s) {
    static const std::pair<const char*, const char*> kTidy[] = {
        {" .", "."},     {" ?", "?"},   {" !", "!"},   {" ,", ","},     {" ' ", "'"},
        {" n't", "n't"}, {" 'm", "'m"}, {" 's", "'s"}, {" 've", "'ve"}, {" 're", "'re"},
    };
    for (auto [from, to] : kTidy) s = replaceAll(s, from, to);
    return s;
}

}  // namespace

struct Tokenizer::Impl {
    Bpe model;
    Normalizer normalizer;
    PreTokenizer preTokenizer;
    Decoder decoder;
    std::vector<AddedToken> added;
    AddedTokenMatcher rawMatcher;         // added tokens matched on the text as given
    AddedTokenMatcher normalizedMatcher;  // added tokens matched on the normalized text
    std::unordered_map<int, std::size_t> addedById;
    std::unordered_map<int, std::string> tokenById;
    std::vector<std::variant<int, bool>> single;  // the post-processor's template: a token id, or the text (true)
    std::optional<std::string> bos, eos, unknown, pad;
    bool cleanUp = false;

    struct Section {
        std::string text;
        std::optional<std::size_t> added;  // an added token, or a stretch of text
    };

    // Cuts the text at the added tokens the matcher knows; a token that strips takes the white
    // space beside it.
    std::vector<Section> splitAdded(const std::string& s, const AddedTokenMatcher& matcher) const {
        std::vector<Section> sections;
        if (matcher.empty()) {
            sections.push_back({s, std::nullopt});
            return sections;
        }
        auto points = codePoints(s);
        auto whiteBefore = [&](std::size_t byte) {
            // The byte offset where the run of white space ending at `byte` begins.
            auto it = std::lower_bound(points.begin(), points.end(), byte,
                                       [](const CodePoint& p, std::size_t b) { return p.start < b; });
            while (it != points.begin() && u_isUWhiteSpace(std::prev(it)->value)) --it;
            return it == points.end() ? byte : std::min(byte, it->start);
        };
        auto whiteAfter = [&](std::size_t byte) {
            auto it = std::lower_bound(points.begin(), points.end(), byte,
                                       [](const CodePoint& p, std::size_t b) { return p.start < b; });
            while (it != points.end() && u_isUWhiteSpace(it->value)) ++it;
            return it == points.end() ? s.size() : it->start;
        };
        auto characterBefore = [&](std::size_t byte) -> std::optional<UChar32> {
            auto it = std::lower_bound(points.begin(), points.end(), byte,
                                       [](const CodePoint& p, std::size_t b) { return p.start < b; });
            if (it == points.begin()) return std::nullopt;
            return std::prev(it)->value;
        };
        auto characterAt = [&](std::size_t byte) -> std::optional<UChar32> {
            auto it = std::lower_bound(points.begin(), points.end(), byte,
                                       [](const CodePoint& p, std::size_t b) { return p.start < b; });
            if (it == points.end()) return std::nullopt;
            return it->value;
        };

        std::size_t textStart = 0;
        std::size_t at = 0;
        while (at < s.size()) {
            if (!matcher.mayStartWith(s[at])) {
                ++at;
                continue;
            }
            std::optional<AddedTokenMatcher::Match> chosen;
            for (const auto& candidate : matcher.at(s, at)) {
                const AddedToken& token = added[candidate.token];
                if (token.singleWord) {
                    auto before = characterBefore(candidate.start);
                    auto after = characterAt(candidate.end);
                    if ((before && isWordCharacter(*before)) || (after && isWordCharacter(*after))) continue;
                }
                chosen = candidate;
                break;
            }
            if (!chosen) {
                ++at;
                continue;
            }
            const AddedToken& token = added[chosen->token];
            std::size_t start = token.leftStrip ? std::max(textStart, whiteBefore(chosen->start)) : chosen->start;
            std::size_t end = token.rightStrip ? whiteAfter(chosen->end) : chosen->end;
            if (start > textStart) sections.push_back({s.substr(textStart, start - textStart), std::nullopt});
            sections.push_back({s.substr(chosen->start, chosen->end - chosen->start), chosen->token});
            textStart = at = end;
        }
        if (textStart < s.size()) sections.push_back({s.substr(textStart), std::nullopt});
        return sections;
    }

    void encodeText(const std::string& s, bool first, std::vector<int>& out) const {
        std::vector<std::string> pieces = preTokenizer ? preTokenizer(s, first) : std::vector<std::string>{s};
        for (const auto& piece : pieces) model.encode(piece, out);
    }
};

Tokenizer Tokenizer::fromJson(std::string_view tokenizerJson, const json& configuration) {
    if (tokenizerJson.size() > kMaxFileBytes) fail("is larger than any tokenizer this reader accepts");
    json spec = readJson(tokenizerJson);
    if (spec.is_discarded()) fail("is not JSON, or nests its values too deeply");
    if (!spec.is_object()) fail("is not a JSON object");
    if (!configuration.is_null() && !configuration.is_object())
        throw TokenizerError("The tokenizer configuration is not a JSON object.");

    auto impl = std::make_shared<Impl>();
    impl->model = readModel(member(spec, "model"));
    impl->normalizer = readNormalizer(member(spec, "normalizer"), 0);
    impl->preTokenizer = readPreTokenizer(member(spec, "pre_tokenizer"), 0);
    impl->decoder = readDecoder(member(spec, "decoder"), 0);
    for (const auto& [token, id] : impl->model.vocabulary) impl->tokenById.emplace(id, token);

    const json& added = member(spec, "added_tokens");
    if (!added.is_null() && !added.is_array()) fail("gives its added tokens as something other than a list");
    for (const auto& entry : added.is_array() ? added : json::array()) {
        AddedToken token;
        token.id = tokenId(member(entry, "id"));
        token.content = textOf(entry, "content");
        if (token.content.empty()) fail("holds an added token without content");
        token.singleWord = flag(entry, "single_word", false);
        token.leftStrip = flag(entry, "lstrip", false);
        token.rightStrip = flag(entry, "rstrip", false);
        token.normalized = flag(entry, "normalized", true);
        token.special = flag(entry, "special", false);
        std::size_t index = impl->added.size();
        if (token.normalized && impl->normalizer) impl->normalizedMatcher.add(impl->normalizer(token.content), index);
        else impl->rawMatcher.add(token.content, index);
        impl->addedById[token.id] = index;
        impl->tokenById[token.id] = token.content;
        impl->added.push_back(std::move(token));
    }

    const json& post = member(spec, "post_processor");
    std::function<void(const json&, int)> readPost = [&](const json& part, int depth) {
        if (part.is_null()) return;
        if (depth > kMaxNesting) fail("nests its post-processors too deeply");
        std::string kind = type(part);
        if (kind == "ByteLevel") return;  // it changes only offsets
        if (kind == "Sequence") {
            const json& list = member(part, "processors");
            if (!list.is_array()) fail("gives a post-processor sequence without a list");
            for (const auto& item : list) readPost(item, depth + 1);
            return;
        }
        if (kind != "TemplateProcessing") fail("uses a post-processor this reader does not support (" + kind + ")");
        const json& single = member(part, "single");
        const json& special = member(part, "special_tokens");
        if (!single.is_array()) fail("gives a post-processor template without its single form");
        impl->single.clear();
        for (const auto& item : single) {
            if (item.contains("Sequence")) {
                if (textOf(member(item, "Sequence"), "id") != "A")
                    fail("names a second sequence in its single template");
                impl->single.emplace_back(true);
            } else if (item.contains("SpecialToken")) {
                std::string name = textOf(member(item, "SpecialToken"), "id");
                const json& ids = member(member(special, name.c_str()), "ids");
                if (!ids.is_array()) fail("names a special token its post-processor does not define (" + name + ")");
                for (const auto& id : ids) impl->single.emplace_back(tokenId(id));
            } else {
                fail("holds a post-processor template item it does not explain");
            }
        }
    };
    readPost(post, 0);

    impl->bos = specialToken(configuration, "bos_token");
    impl->eos = specialToken(configuration, "eos_token");
    impl->unknown = specialToken(configuration, "unk_token");
    impl->pad = specialToken(configuration, "pad_token");
    impl->cleanUp = flag(configuration, "clean_up_tokenization_spaces", false);
    return Tokenizer(std::move(impl));
}

std::vector<int> Tokenizer::encode(std::string_view input, bool addSpecialTokens) const {
    const Impl& t = *impl_;
    std::vector<int> ids;
    bool first = true;
    for (const auto& section : t.splitAdded(std::string(input), t.rawMatcher)) {
        if (section.added) {
            ids.push_back(t.added[*section.added].id);
            first = false;
            continue;
        }
        std::string normalized = t.normalizer ? t.normalizer(section.text) : section.text;
        for (const auto& part : t.splitAdded(normalized, t.normalizedMatcher)) {
            if (part.added) ids.push_back(t.added[*part.added].id);
            else t.encodeText(part.text, first, ids);
            first = false;
        }
    }
    if (!addSpecialTokens || t.single.empty()) return ids;
    std::vector<int> framed;
    for (const auto& item : t.single) {
        if (std::holds_alternative<int>(item)) framed.push_back(std::get<int>(item));
        else framed.insert(framed.end(), ids.begin(), ids.end());
    }
    return framed;
}

std::string Tokenizer::decode(const std::vector<int>& ids, bool skipSpecialTokens) const {
    const Impl& t = *impl_;
    std::vector<std::string> tokens;
    for (int id : ids) {
        if (skipSpecialTokens) {
            auto added = t.addedById.find(id);
            if (added != t.addedById.end() && t.added[added->second].special) continue;
        }
        auto it = t.tokenById.find(id);
        if (it != t.tokenById.end()) tokens.push_back(it->second);
    }
    std::string joined;
    if (t.decoder) {
        for (const auto& token : t.decoder(std::move(tokens))) joined += token;
    } else {
        for (std::size_t i = 0; i < tokens.size(); ++i) joined += (i ? " " : "") + tokens[i];
    }
    return t.cleanUp ? cleanUpSpaces(std::move(joined)) : joined;
}

std::optional<int> Tokenizer::tokenToId(std::string_view token) const {
    for (const auto& added : impl_->added) {
        if (added.content == token) return added.id;
    }
    return impl_->model.find(token);
}

std::optional<std::string> Tokenizer::idToToken(int id) const {
    auto it = impl_->tokenById.find(id);
    if (it == impl_->tokenById.end()) return std::nullopt;
    return it->second;
}

std::optional<std::string> Tokenizer::bosToken() const { return impl_->bos; }
std::optional<std::string> Tokenizer::eosToken() const { return impl_->eos; }
std::optional<std::string> Tokenizer::unknownToken() const { return impl_->unknown; }
std::optional<std::string> Tokenizer::padToken() const { return impl_->pad; }

}  // namespace cantavo
