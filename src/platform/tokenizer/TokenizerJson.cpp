/*
 * Turns the sections of a tokenizer's JSON into functions that run on text and into plain tables.
 * The read functions at the end start recursive builders at depth 0; a builder picks its case by
 * the part's "type", reads the settings through member, textOf and flag, and returns a closure.
 * The closures hold copies of their settings, so the JSON need not outlive them. Pre-tokenizers
 * first find byte ranges, by pattern or by character class, and splitBy then cuts the text at
 * them. A kind or setting that is not understood ends in fail, which throws while the tokenizer is
 * being built, before any text is encoded.
 */
#include "platform/tokenizer/TokenizerJson.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <nlohmann/json.hpp>
#include <unordered_map>

#include "core/CodePoints.h"
#include "core/Regex.h"
#include "core/Text.h"
#include "platform/tokenizer/TokenizerError.h"

namespace cantavo::tokenizer {
namespace {

// Nested sequences of normalizers, pre-tokenizers or decoders deeper than this are refused.
constexpr int kMaxNesting = 16;
// Token ids above this are refused (the largest vocabularies hold a few hundred thousand).
constexpr int kMaxTokenId = 1 << 24;

// The object check comes first because member answers null for a non-object, and textOf would then
// return its fallback instead of refusing the part.
std::string type(const json& object) {
    if (!object.is_object()) fail("holds a part that is not an object");
    return textOf(object, "type");
}

std::string utf8(UChar32 c) {
    std::string out;
    icu::UnicodeString(c).toUTF8String(out);
    return out;
}

// A pattern as the file gives it: {"String": literal} or {"Regex": ICU pattern}.
struct Pattern {
    // Used only when regex is null; read makes sure it is not empty then.
    std::string literal;
    // Shared, so that the copies of a Pattern held by closures use one compiled expression instead
    // of compiling it again.
    std::shared_ptr<const Regex> regex;

    // Accepts one of the two forms, and "String" wins if both are present.
    static Pattern read(const json& value) {
        Pattern pattern;
        if (!value.is_object()) fail("gives a pattern that is not an object");
        if (value.contains("String")) {
            pattern.literal = textOf(value, "String");
            // An empty literal is found at every position without moving forward, so the loop in
            // matches would never end.
            if (pattern.literal.empty()) fail("gives an empty pattern");
        } else if (value.contains("Regex")) {
            try {
                pattern.regex =
                    std::make_shared<Regex>(textOf(value, "Regex"), Regex::Options{false, Regex::kOutsideTimeLimit});
            } catch (const Regex::SyntaxError& e) {
                // A syntax error becomes a TokenizerError, so that callers see a bad pattern as
                // they see the other faults of the file.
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
                // Empty matches are dropped, since they would cut out empty pieces or insert
                // content where nothing was matched: `a*` on "baab" leaves only the range 1 to 3.
                if (m.end() > m.start()) found.emplace_back(m.start(), m.end());
            }
            return found;
        }
        std::size_t at = 0;
        while ((at = s.find(literal, at)) != std::string_view::npos) {
            found.emplace_back(at, at + literal.size());
            // Goes on after the whole match, which keeps the ranges apart: "aa" in "aaa" gives 0
            // to 2 only.
            at += literal.size();
        }
        return found;
    }

    // The content goes in exactly as written, with no group references expanded. Regex `a+` with
    // content "-" on "baac": the match is 1 to 3, so "b", "-" and the tail "c" give "b-c".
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

Normalizer unicodeForm(const icu::Normalizer2* (*instance)(UErrorCode&)) {
    // Captures ICU's getter rather than an object; the instance it returns belongs to ICU and must
    // not be deleted.
    return [instance](std::string s) {
        UErrorCode status = U_ZERO_ERROR;
        const icu::Normalizer2* normalizer = instance(status);
        // ICU works in UTF-16, so the text is converted there and back; bytes that are not valid
        // UTF-8 come back as U+FFFD.
        icu::UnicodeString normalized = normalizer->normalize(icu::UnicodeString::fromUTF8(s), status);
        if (U_FAILURE(status)) throw TokenizerError("The text could not be normalized.");
        std::string out;
        normalized.toUTF8String(out);
        return out;
    };
}

// A null part gives an empty Normalizer, which callers have to test before calling. Depth starts
// at 0 and grows by one for each enclosing sequence, so a deeply nested file is refused before the
// recursion can exhaust the stack.
Normalizer normalizer(const json& spec, int depth) {
    if (spec.is_null()) return {};
    if (depth > kMaxNesting) fail("nests its normalizers too deeply");
    std::string kind = type(spec);
    if (kind == "Sequence") {
        const json& list = member(spec, "normalizers");
        if (!list.is_array()) fail("gives a normalizer sequence without a list");
        std::vector<Normalizer> steps;
        for (const auto& item : list) {
            // A null entry in the list builds an empty step, which could not be called, so it is
            // left out.
            if (auto step = normalizer(item, depth + 1)) steps.push_back(std::move(step));
        }
        // The steps run in file order, each on the result of the one before. An empty list still
        // gives a callable Normalizer, one that returns the text unchanged.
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
        // An empty text stays empty, since otherwise it would turn into a prefix that encodes to
        // tokens of its own.
        return [prepend](std::string s) { return s.empty() ? s : prepend + s; };
    }
    if (kind == "Strip") {
        bool left = flag(spec, "strip_left", true), right = flag(spec, "strip_right", true);
        return [left, right](std::string s) {
            // Trims by code point, because white space such as U+3000 takes several bytes, then
            // cuts by the byte offsets of the first and last points kept. For "  hi " the points
            // kept are 2 to 4, which gives "hi".
            auto points = codePoints(s);
            std::size_t from = 0, to = points.size();
            while (left && from < to && u_isUWhiteSpace(points[from].value)) ++from;
            while (right && to > from && u_isUWhiteSpace(points[to - 1].value)) --to;
            // A text of white space alone leaves no point to keep, and the indexing below would
            // run past the end of the list.
            if (from == to) return std::string();
            return s.substr(points[from].start, points[to - 1].end - points[from].start);
        };
    }
    if (kind == "Lowercase") return [](std::string s) { return text::lowercased(s); };
    if (kind == "NFC") return unicodeForm(&icu::Normalizer2::getNFCInstance);
    if (kind == "NFD") return unicodeForm(&icu::Normalizer2::getNFDInstance);
    if (kind == "NFKC") return unicodeForm(&icu::Normalizer2::getNFKCInstance);
    if (kind == "NFKD") return unicodeForm(&icu::Normalizer2::getNFKDInstance);
    // fail does not return, so an unknown kind stops here and no path leaves the function without
    // a value.
    fail("uses a normalizer this reader does not support (" + kind + ")");
}

// ---- Pre-tokenizers

enum class SplitBehavior { removed, isolated, mergedWithPrevious, mergedWithNext, contiguous };

// A split without a behaviour counts as isolated; an unknown name is refused, because the wrong
// cut would change the token ids.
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
    // A stretch of the text. `match` says whether it plays the delimiter's part, after `invert`
    // has been applied, so the cases below need not know about inversion.
    struct Segment {
        std::size_t start, end;
        bool match;
    };
    std::vector<Segment> segments;
    std::size_t at = 0;
    // The ranges must be in order and must not overlap. The segments then cover the text without
    // gaps, and two delimiters that touch leave no empty segment between them.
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
            // With `invert` this keeps the matches and drops what lies between them, which is how
            // the "Whitespace" pre-tokenizer uses a pattern of words.
            for (const auto& segment : segments) {
                if (!segment.match) parts.emplace_back(segment.start, segment.end);
            }
            break;
        case SplitBehavior::isolated:
            for (const auto& segment : segments) parts.emplace_back(segment.start, segment.end);
            break;
        case SplitBehavior::mergedWithPrevious:
            // Only the first delimiter of a run joins the part before it. "a--b" cut at "-" gives
            // "a-", "-", "b". A delimiter at the start of the text has nothing to join and stands
            // alone.
            for (const auto& segment : segments) {
                if (segment.match && !previousMatch && !parts.empty()) parts.back().second = segment.end;
                else parts.emplace_back(segment.start, segment.end);
                previousMatch = segment.match;
            }
            break;
        case SplitBehavior::mergedWithNext:
            // The mirror image of the case above, walked from the end so that "previous" means the
            // segment to the right: "a--b" gives "a", "-", "-b".
            for (auto it = segments.rbegin(); it != segments.rend(); ++it) {
                if (it->match && !previousMatch && !parts.empty()) parts.back().first = it->start;
                else parts.emplace_back(it->start, it->end);
                previousMatch = it->match;
            }
            // The parts were collected back to front and have to return to text order.
            std::reverse(parts.begin(), parts.end());
            break;
        case SplitBehavior::contiguous:
            // Neighbours of the same kind grow together, so "a--b" gives "a", "--", "b".
            for (const auto& segment : segments) {
                if (segment.match == previousMatch && !parts.empty()) parts.back().second = segment.end;
                else parts.emplace_back(segment.start, segment.end);
                previousMatch = segment.match;
            }
            break;
    }
    // No part is empty, so an empty text gives no pieces at all rather than one empty piece.
    std::vector<std::string> pieces;
    for (auto [start, end] : parts) pieces.push_back(s.substr(start, end - start));
    return pieces;
}

// The byte-level alphabet: every byte as a printable character (the visible bytes as themselves,
// the others from U+0100 on), so that any text encodes without unknown tokens.
const std::vector<std::string>& byteAlphabet() {
    // Built on first use and constant afterwards; C++ makes the initialization of a local static
    // thread-safe.
    static const std::vector<std::string> alphabet = [] {
        std::vector<std::string> table(256);
        int next = 256;
        for (int b = 0; b < 256; ++b) {
            bool visible = (b >= '!' && b <= '~') || (b >= 0xA1 && b <= 0xAC) || (b >= 0xAE && b <= 0xFF);
            // `next` moves only for bytes that are not visible, so they take U+0100 onwards in
            // byte order. The space, 0x20, comes after 32 others and becomes U+0120; the last one,
            // 0xAD, becomes U+0143. No two bytes share a character, which the inverse table relies
            // on.
            table[b] = utf8(visible ? b : next++);
        }
        return table;
    }();
    return alphabet;
}

// Keyed by the UTF-8 text of the character, since the decoder looks up substrings and not code
// points.
const std::unordered_map<std::string, unsigned char>& byteAlphabetInverse() {
    static const std::unordered_map<std::string, unsigned char> inverse = [] {
        std::unordered_map<std::string, unsigned char> map;
        for (int b = 0; b < 256; ++b) map[byteAlphabet()[b]] = static_cast<unsigned char>(b);
        return map;
    }();
    return inverse;
}

const Regex& byteLevelPattern() {
    // A single space goes with the word after it, and `\s+(?!\S)` gives back the last space of a
    // run so that it can do so: "a  b" splits into "a", " " and " b". The order of the
    // alternatives matters, as the first that matches wins.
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
        // A character that starts where the last range ends extends that range. On "12a3" with a
        // digit test, whole runs give 0 to 2 and 3 to 4, while `each` gives 0 to 1, 1 to 2 and 3
        // to 4.
        if (!each && !ranges.empty() && ranges.back().second == point.start) ranges.back().second = point.end;
        else ranges.emplace_back(point.start, point.end);
    }
    return ranges;
}

// Takes in all three Unicode number categories, so "½" and the Roman numeral characters count as
// well as decimal digits.
bool isNumeric(UChar32 c) {
    auto category = u_charType(c);
    return category == U_DECIMAL_DIGIT_NUMBER || category == U_LETTER_NUMBER || category == U_OTHER_NUMBER;
}
bool isWhiteSpace(UChar32 c) { return u_isUWhiteSpace(c); }

// Built like the normalizers, with the same rules for null parts and depth. The `first` argument
// of the closures says that a piece opens the text; of the kinds here only Metaspace acts on it,
// and a sequence passes it on.
PreTokenizer preTokenizer(const json& spec, int depth) {
    if (spec.is_null()) return {};
    if (depth > kMaxNesting) fail("nests its pre-tokenizers too deeply");
    std::string kind = type(spec);
    if (kind == "Sequence") {
        const json& list = member(spec, "pretokenizers");
        if (!list.is_array()) fail("gives a pre-tokenizer sequence without a list");
        std::vector<PreTokenizer> steps;
        for (const auto& item : list) {
            if (auto step = preTokenizer(item, depth + 1)) steps.push_back(std::move(step));
        }
        return [steps](const std::string& s, bool first) {
            std::vector<std::string> pieces{s};
            for (const auto& step : steps) {
                std::vector<std::string> next;
                for (std::size_t i = 0; i < pieces.size(); ++i) {
                    // Each step sees the pieces of the step before, one at a time. Only piece 0
                    // can still be the first, so a "first" prepend scheme marks the start of the
                    // text and not the start of each piece.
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
            // The space is added before the split, so that the first word is cut as " word" like
            // those inside a sentence. `first` is ignored, so after an earlier step each piece
            // that lacks a leading space gets one.
            std::string spaced = prefixSpace && !s.starts_with(' ') ? " " + s : s;
            std::vector<std::string> parts =
                useRegex ? splitBy(spaced, regexRanges(byteLevelPattern(), spaced), SplitBehavior::isolated, false)
                         : std::vector<std::string>{spaced};
            for (auto& part : parts) {
                std::string mapped;
                // Mapping has to follow the split: the pattern looks for real spaces, and a mapped
                // space is U+0120, a letter. The unsigned loop variable keeps bytes from 0x80 up
                // from becoming negative indexes. " é" is the bytes 20 C3 A9 and becomes the three
                // characters "Ġ", "Ã", "©".
                for (unsigned char b : part) mapped += byteAlphabet()[b];
                part = std::move(mapped);
            }
            return parts;
        };
    }
    if (kind == "Metaspace") {
        std::string replacement = textOf(spec, "replacement", "\u2581");
        // An explicit scheme wins; without one, "add_prefix_space" chooses between "always" and
        // "never", and counts as true when absent.
        std::string scheme = textOf(spec, "prepend_scheme", flag(spec, "add_prefix_space", true) ? "always" : "never");
        if (scheme != "always" && scheme != "first" && scheme != "never")
            fail("gives a prepend scheme this reader does not know (" + scheme + ")");
        bool split = flag(spec, "split", true);
        return [replacement, scheme, split](const std::string& s, bool first) {
            std::string replaced = replaceAll(s, " ", replacement);
            bool prepend = scheme == "always" || (scheme == "first" && first);
            // A text that began with a space already carries the mark after the replacement, and
            // must not get a second one.
            if (prepend && !replaced.starts_with(replacement)) replaced = replacement + replaced;
            if (!split) return std::vector<std::string>{replaced};
            std::vector<std::pair<std::size_t, std::size_t>> marks;
            std::size_t at = 0;
            while ((at = replaced.find(replacement, at)) != std::string::npos) {
                marks.emplace_back(at, at + replacement.size());
                at += replacement.size();
            }
            // Each mark stays with the word after it: "hi there" becomes "▁hi▁there" and then
            // "▁hi" and "▁there". In a run of marks only the last joins the word, so "a  b" gives
            // "▁a", "▁", "▁b".
            return splitBy(replaced, marks, SplitBehavior::mergedWithNext, false);
        };
    }
    if (kind == "Whitespace") {
        return [](const std::string& s, bool) {
            static const Regex words("\\w+|[^\\w\\s]+", Regex::Options{false, 0});
            // The pattern finds what to keep, so `invert` turns the gaps into the delimiters that
            // are removed. "hi, you!" gives "hi", ",", "you", "!".
            return splitBy(s, regexRanges(words, s), SplitBehavior::removed, true);
        };
    }
    if (kind == "WhitespaceSplit") {
        return [](const std::string& s, bool) {
            // Only white space separates here, so punctuation stays on its word: "hi, you" gives
            // "hi," and "you".
            return splitBy(s, characterRanges(s, &isWhiteSpace, false), SplitBehavior::removed, false);
        };
    }
    if (kind == "Digits") {
        bool individual = flag(spec, "individual_digits", false);
        return [individual](const std::string& s, bool) {
            // "a12b" gives "a", "1", "2", "b" with individual digits and "a", "12", "b" without.
            return splitBy(s, characterRanges(s, &isNumeric, individual),
                           individual ? SplitBehavior::isolated : SplitBehavior::contiguous, false);
        };
    }
    fail("uses a pre-tokenizer this reader does not support (" + kind + ")");
}

// ---- Decoders

std::optional<unsigned char> fallbackByte(const std::string& token) {
    // Only the exact six-character form counts, and the digit test below takes upper-case
    // hexadecimal alone; a token such as "<0x0a>" stays ordinary text.
    if (token.size() != 6 || !token.starts_with("<0x") || token.back() != '>') return std::nullopt;
    unsigned value = 0;
    for (char c : token.substr(3, 2)) {
        int digit = std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : -1;
        if (digit < 0) return std::nullopt;
        // "<0x41>" gives 4 * 16 + 1 = 65, the letter A. Two digits reach at most 255, so the cast
        // loses nothing.
        value = value * 16 + static_cast<unsigned>(digit);
    }
    return static_cast<unsigned char>(value);
}

// Byte tokens ("<0x41>") in a row joined into the text they spell; a run that is not UTF-8 gives
// one replacement character a byte.
std::vector<std::string> joinedFallbackBytes(std::vector<std::string> tokens) {
    std::vector<std::string> out;
    std::string bytes;
    std::size_t count = 0;
    // Ends the current run of byte tokens. Validity is judged for the run as a whole: C3 then A9
    // gives "é", but 41 then FF gives two replacement characters, although 41 alone would be a
    // letter.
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
        // The waiting bytes go out before the ordinary token, or they would land behind it.
        flush();
        out.push_back(std::move(token));
    }
    // A run that reaches the end of the list has no ordinary token after it to flush it.
    flush();
    return out;
}

// The byte-level alphabet read back into the bytes it stands for.
std::vector<std::string> byteLevelText(std::vector<std::string> tokens) {
    std::string joined;
    // The tokens are joined before decoding because one character's bytes may lie in two tokens:
    // "Ã" and "©" give "é" only together. The result is therefore one string, even for an empty
    // list.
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
}

// Follows the normalizers' rules for null parts and depth. The closures take and return the whole
// list of token texts, because some kinds change how many strings there are.
Decoder decoder(const json& spec, int depth) {
    if (spec.is_null()) return {};
    if (depth > kMaxNesting) fail("nests its decoders too deeply");
    std::string kind = type(spec);
    if (kind == "Sequence") {
        const json& list = member(spec, "decoders");
        if (!list.is_array()) fail("gives a decoder sequence without a list");
        std::vector<Decoder> steps;
        for (const auto& item : list) {
            if (auto step = decoder(item, depth + 1)) steps.push_back(std::move(step));
        }
        return [steps](std::vector<std::string> tokens) {
            // The order is part of the meaning, since a step sees the strings as the earlier steps
            // left them, joined or still apart.
            for (const auto& step : steps) tokens = step(std::move(tokens));
            return tokens;
        };
    }
    if (kind == "Replace") {
        Pattern pattern = Pattern::read(member(spec, "pattern"));
        std::string content = textOf(spec, "content");
        return [pattern, content](std::vector<std::string> tokens) {
            // Works inside one string at a time, so a match that spans two tokens is found only if
            // an earlier step has joined them.
            for (auto& token : tokens) token = pattern.replace(token, content);
            return tokens;
        };
    }
    if (kind == "ByteFallback") return joinedFallbackBytes;
    if (kind == "Fuse") {
        // Leaves a single string, so that later steps act on the whole text: a Strip after it
        // takes spaces from the ends of the text, not from each token.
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
        // Both counts are required. An absent one reads as null and a negative one is not
        // unsigned, so both are refused here.
        if (!start.is_number_unsigned() || !stop.is_number_unsigned()) fail("gives a strip decoder without counts");
        std::size_t leading = start.get<std::size_t>(), trailing = stop.get<std::size_t>();
        // Every string starts with an empty one, so the loops below would run for the full count
        // the file gives and remove nothing.
        if (content.empty()) fail("gives a strip decoder without content");
        return [content, leading, trailing](std::vector<std::string> tokens) {
            for (auto& token : tokens) {
                // The count is an upper limit: with " " and a count of 1, "  a" becomes " a" and
                // "a" stays as it is.
                for (std::size_t i = 0; i < leading && token.starts_with(content); ++i) token.erase(0, content.size());
                for (std::size_t i = 0; i < trailing && token.ends_with(content); ++i)
                    token.erase(token.size() - content.size());
            }
            return tokens;
        };
    }
    if (kind == "ByteLevel") return byteLevelText;
    if (kind == "Metaspace") {
        std::string replacement = textOf(spec, "replacement", "\u2581");
        std::string scheme = textOf(spec, "prepend_scheme", flag(spec, "add_prefix_space", true) ? "always" : "never");
        return [replacement, scheme](std::vector<std::string> tokens) {
            for (std::size_t i = 0; i < tokens.size(); ++i) {
                tokens[i] = replaceAll(tokens[i], replacement, " ");
                // Takes back the mark put before the text when encoding, and only from the first
                // token: "▁hi", "▁there" become "hi", " there". At most one space goes.
                if (i == 0 && scheme != "never" && tokens[i].starts_with(' ')) tokens[i].erase(0, 1);
            }
            return tokens;
        };
    }
    fail("uses a decoder this reader does not support (" + kind + ")");
}

}  // namespace

// Callers pass a phrase that completes the sentence, without its full stop: "has no vocabulary"
// reads "The tokenizer file has no vocabulary."
[[noreturn]] void fail(const std::string& what) { throw TokenizerError("The tokenizer file " + what + "."); }

// Gives a reference into `object`, which has to outlive it. An absent key, an explicit null and a
// non-object all read as the same static null, so lookups can be chained without a check at each
// step.
const json& member(const json& object, const char* key) {
    static const json null;
    if (!object.is_object()) return null;
    auto it = object.find(key);
    return it == object.end() ? null : *it;
}

// Absent and null take the fallback, but another type is refused rather than converted, so a
// malformed setting does not pass as a default.
std::string textOf(const json& object, const char* key, std::string fallback) {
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
    // Whole numbers only, so 3.0 is refused above. An unsigned number too large for this type
    // turns negative and fails the range check, which comes before the narrowing to int.
    auto id = value.get<std::int64_t>();
    if (id < 0 || id > kMaxTokenId) fail("gives a token id out of range (" + std::to_string(id) + ")");
    return static_cast<int>(id);
}

// The offsets kept beside each code point are byte positions in `s`, with `end` just past the
// character, so callers can cut the original text with them.
std::vector<CodePoint> codePoints(std::string_view s) {
    std::vector<CodePoint> points;
    codepoints::forEach(s, [&](UChar32 c, std::size_t start, std::size_t end) { points.push_back({c, start, end}); });
    return points;
}

std::string replaceAll(std::string_view s, std::string_view from, std::string_view to) {
    // An empty `from` would be found at the same place forever.
    if (from.empty()) return std::string(s);
    std::string out;
    std::size_t at = 0;
    for (;;) {
        std::size_t found = s.find(from, at);
        if (found == std::string_view::npos) break;
        out.append(s.substr(at, found - at)).append(to);
        // The search goes on in the source after the match and never looks at inserted text, so
        // replacing "a" with "aa" in "aaa" ends with six letters.
        at = found + from.size();
    }
    out.append(s.substr(at));
    return out;
}

Normalizer readNormalizer(const json& spec) { return normalizer(spec, 0); }
PreTokenizer readPreTokenizer(const json& spec) { return preTokenizer(spec, 0); }
Decoder readDecoder(const json& spec) { return decoder(spec, 0); }

// The vocabulary has to be read before the merges and the unknown token, because both are looked
// up in it.
Bpe readModel(const json& spec) {
    std::string kind = type(spec);
    if (kind != "BPE") fail("uses a model this reader does not support (" + (kind.empty() ? "untyped" : kind) + ")");
    if (!textOf(spec, "continuing_subword_prefix").empty() || !textOf(spec, "end_of_word_suffix").empty())
        fail("uses subword prefixes or suffixes, which this reader does not support");
    const json& dropout = member(spec, "dropout");
    // A dropout of 0 is the same as none. Any other value would skip merges at random, and the
    // same text could then give different ids.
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
            // The string form needs exactly one space, since with two the border between the
            // tokens would be unclear. The array form below names the tokens separately, so they
            // may hold spaces themselves.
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
        // The joined text has to be a token as well: "th" and "e" need "the" in the vocabulary.
        // With all three ids known here, the merge table holds numbers and no text.
        auto a = bpe.find(left), b = bpe.find(right), merged = bpe.find(left + right);
        if (!a || !b || !merged)
            fail("holds a merge of tokens outside its vocabulary (\"" + left + " " + right + "\")");
        // The rank is the merge's place in the list. For a repeated pair try_emplace keeps the
        // first entry, but `rank++` still runs, so "a b", "a b", "b c" give ranks 0 and 2.
        bpe.merges.try_emplace({*a, *b}, rank++, *merged);
    }
    std::string unknown = textOf(spec, "unk_token");
    // An empty name counts as no unknown token, while a name missing from the vocabulary is an
    // error.
    if (!unknown.empty()) {
        bpe.unknown = bpe.find(unknown);
        if (!bpe.unknown) fail("names an unknown token outside its vocabulary");
    }
    bpe.fuseUnknown = flag(spec, "fuse_unk", false);
    bpe.byteFallback = flag(spec, "byte_fallback", false);
    bpe.ignoreMerges = flag(spec, "ignore_merges", false);
    return bpe;
}

// Id and content are required and the flags optional. An entry that is not an object is refused at
// the id, which then reads as null. `normalized` is the one flag that is true when absent.
AddedToken readAddedToken(const json& entry) {
    AddedToken token;
    token.id = tokenId(member(entry, "id"));
    token.content = textOf(entry, "content");
    if (token.content.empty()) fail("holds an added token without content");
    token.singleWord = flag(entry, "single_word", false);
    token.leftStrip = flag(entry, "lstrip", false);
    token.rightStrip = flag(entry, "rstrip", false);
    token.normalized = flag(entry, "normalized", true);
    token.special = flag(entry, "special", false);
    return token;
}

namespace {

// A sequence of post-processors; the last template processing gives the template.
void readPostProcessor(const json& part, int depth, SequenceTemplate& single) {
    if (part.is_null()) return;
    if (depth > kMaxNesting) fail("nests its post-processors too deeply");
    std::string kind = type(part);
    if (kind == "ByteLevel") return;  // it changes only offsets
    if (kind == "Sequence") {
        const json& list = member(part, "processors");
        if (!list.is_array()) fail("gives a post-processor sequence without a list");
        // The nested parts write to the same `single`, so what they leave depends on their order.
        for (const auto& item : list) readPostProcessor(item, depth + 1, single);
        return;
    }
    if (kind != "TemplateProcessing") fail("uses a post-processor this reader does not support (" + kind + ")");
    const json& items = member(part, "single");
    const json& special = member(part, "special_tokens");
    if (!items.is_array()) fail("gives a post-processor template without its single form");
    // Clearing makes a later template replace an earlier one instead of being appended to it.
    single.clear();
    for (const auto& item : items) {
        if (item.contains("Sequence")) {
            // Only the single form is read, and it has one text, named "A"; another name would ask
            // for a text that is not there.
            if (textOf(member(item, "Sequence"), "id") != "A") fail("names a second sequence in its single template");
            single.emplace_back(true);
        } else if (item.contains("SpecialToken")) {
            std::string name = textOf(member(item, "SpecialToken"), "id");
            // The template gives a name and "special_tokens" gives its ids, which may be several
            // and are added in order. With id 1 for "<s>", the template "<s>" then "A" becomes the
            // entries 1 and true, where true marks the place of the text.
            const json& ids = member(member(special, name.c_str()), "ids");
            if (!ids.is_array()) fail("names a special token its post-processor does not define (" + name + ")");
            for (const auto& id : ids) single.emplace_back(tokenId(id));
        } else {
            fail("holds a post-processor template item it does not explain");
        }
    }
}

}  // namespace

// The result stays empty when the part is null or holds no template.
SequenceTemplate readPostProcessor(const json& spec) {
    SequenceTemplate single;
    readPostProcessor(spec, 0, single);
    return single;
}

// Reads both a plain string and an object with a "content" string. Anything else, null included,
// counts as no such token and is not refused, unlike a wrong type in textOf.
std::optional<std::string> specialToken(const json& configuration, const char* key) {
    const json& value = member(configuration, key);
    if (value.is_string()) return value.get<std::string>();
    if (value.is_object() && member(value, "content").is_string()) return member(value, "content").get<std::string>();
    return std::nullopt;
}

}  // namespace cantavo::tokenizer
