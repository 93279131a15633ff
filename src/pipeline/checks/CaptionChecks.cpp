/*
 * Tidies a model's raw caption, judges whether it can serve as a caption at all, and looks for
 * signs that it carries more than the line it translates. clean() strips the wrapping and ends in
 * collapseLoops(); usable() refuses empty captions, bare remarks and talk about the input;
 * leakChecks() runs its checks side by side and lists every one that fired. Nothing is kept
 * between calls except the patterns, which are built on first use. Cheap tests stand in front of
 * the patterns and the larger word sets, so an ordinary caption skips most of that work.
 */
#include "pipeline/checks/CaptionChecks.h"

#include <unordered_map>

#include <unicode/uchar.h>

#include "core/CodePoints.h"
#include "core/Text.h"

namespace cantavo::CaptionChecks {
namespace {

using CaptionWords::CaptionPair;

bool isWhiteSpace(UChar32 c) { return u_isUWhiteSpace(c); }
// ICU counts only the Unicode punctuation categories here; symbols such as "+" or "$" are not
// punctuation and stay part of a word's key.
bool isPunctuation(UChar32 c) { return u_ispunct(c); }

// Equal strings get equal numbers, so that long runs compare integers. The empty string is 0.
class Interned {
public:
    // Numbers compare only within one Interned object, so both sides of a comparison must go
    // through the same one. The items "a", "b", "a" give 1, 2, 1 in a new table.
    template <class Strings>
    std::vector<int> ids(const Strings& items) {
        std::vector<int> out;
        out.reserve(items.size());
        for (const auto& item : items) out.push_back(id(std::string(item)));
        return out;
    }
    int id(std::string item) {
        // The table's size is read before the insertion, and the empty string already holds 0, so
        // the first new string gets 1. A known string keeps its old number.
        auto [it, inserted] = table_.try_emplace(std::move(item), static_cast<int>(table_.size()));
        return it->second;
    }

private:
    std::unordered_map<std::string, int> table_{{"", 0}};
};

// The words of a text split at white space, and the key each is compared by: lower-cased, with
// punctuation trimmed from both ends.
struct Words {
    std::vector<std::string_view> words;
    std::vector<int> keys;  // 0 for a word that is only punctuation
};

// The words are views into `text`, which must outlive the result. "Amen," and "amen" get the same
// key, while the views keep the original spelling for the output.
Words splitWords(std::string_view text) {
    Words out;
    out.words = codepoints::characterRuns(text, [](UChar32 c) { return !isWhiteSpace(c); });

    Interned keys;
    for (auto word : out.words) {
        out.keys.push_back(keys.id(text::lowercased(codepoints::trimmedWhere(word, isPunctuation))));
    }
    return out;
}

// Where the loops of each phrase length may start. A phrase of n words repeated back to back up to
// the end of the text, with at most a beginning of it left over, is a stretch in which every word
// equals the word n places on; periodicFrom[n] is where the longest such stretch at the end begins.
// With it every start and length is judged in constant time, on texts of any length.
std::vector<std::size_t> periodicStarts(const std::vector<int>& keys, std::size_t longest) {
    std::vector<std::size_t> periodicFrom(longest + 1, 0);
    const std::size_t count = keys.size();
    for (std::size_t n = 1; n <= longest && n < count; ++n) {
        // The last n words always form such a stretch, so the walk starts there and moves back
        // while it holds. For "so go up go up go up go up" and n = 2 it starts at 7 and stops at
        // 1, where "so" differs from "up". Lengths not below the word count keep 0, which
        // collapseLoops never reads, since it asks for room for four copies.
        std::size_t from = count - n;
        while (from > 0 && keys[from - 1] == keys[from - 1 + n]) --from;
        periodicFrom[n] = from;
    }
    return periodicFrom;
}

// The case-blind patterns are written in lower case and run on the case-folded caption, which
// finds what a case-insensitive match finds at a fraction of its cost.
const Regex& talksAboutInput() {
    // The noun alone does not match: "the text appears" does, "the text of John" does not. A new
    // branch also needs one of its words in mayTalkAboutInput, or usable() will never search for
    // it.
    static const Regex pattern(
        "speech recognition|\\bthe (?:provided |given |original |source )?(?:text|input|sentence)s? "
        "(?:provided|you provided|appears?|seems?|is not|does not|contains?)|please provide|not (?:a )?coherent|"
        "(?:cannot|can't|unable to) (?:be )?translat");
    return pattern;
}

// Every branch of talksAboutInput holds one of these words: a caption without any needs no search.
bool mayTalkAboutInput(std::string_view folded) {
    static constexpr std::string_view kWords[] = {
        "speech recognition", "please provide", "coherent", "translat", "text", "input", "sentence"};
    return std::any_of(std::begin(kWords), std::end(kWords),
                       [&](std::string_view word) { return folded.find(word) != std::string_view::npos; });
}

const Regex& onlyRemark() {
    // Matches a caption that is one parenthesis from start to end, such as "(Music)." but not
    // "(Amen) Praise him".
    static const Regex pattern("^\\([^()]*\\)[.!]?$");
    return pattern;
}

const Regex& apology() {
    static const Regex pattern("\\bi(?:'m| am) sorry|\\bi apologi[sz]e");
    return pattern;
}

const Regex& koreanApology() {
    static const Regex pattern("미안|죄송|용서|사과");
    return pattern;
}

// How many times longer than its source a caption may be, by target and whether English was spoken;
// nothing where length is not checked.
std::optional<double> lengthRatio(TargetLanguage target, bool spokenEnglish) {
    // The switch has no default, so a compiler can warn when a new target language has no ratio.
    // Korean captions of speech other than English are not checked.
    switch (target) {
        case TargetLanguage::korean: return spokenEnglish ? std::optional<double>(0.95) : std::nullopt;
        case TargetLanguage::english: return 4.5;
        case TargetLanguage::japanese: return spokenEnglish ? 1.2 : 2.5;
        case TargetLanguage::chinese: return spokenEnglish ? 0.9 : 2.0;
        case TargetLanguage::spanish:
        case TargetLanguage::portuguese: return spokenEnglish ? 2.0 : 5.0;
    }
    return std::nullopt;
}

bool isTooLong(std::string_view caption, const LeakContext& line) {
    const bool spokenEnglish = spokenLanguage(line.from, line.source) == SourceLanguage::english;
    const auto ratio = lengthRatio(line.target, spokenEnglish);
    if (!ratio) return false;
    std::size_t base = contentLength(line.source);
    // A line that continues an unfinished Korean sentence may carry the words of the line before.
    if (line.previous && hangulCount(*line.previous) >= 2 && !endsKoreanSentence(*line.previous)) {
        base += contentLength(*line.previous);
    }
    // The floor of 10 keeps very short lines from failing on a few extra words: a source of length
    // 6 translated into English may run to 45, one of length 20 to 90. An unfinished previous line
    // of length 12 before a source of length 8 also gives 20.
    return static_cast<double>(contentLength(caption)) > *ratio * static_cast<double>(std::max<std::size_t>(base, 10));
}

// Line breaks are single scalars: counting lines needs no grouping of characters.
std::size_t nonEmptyLines(std::string_view text) {
    // Only a line break ends a line, so blank lines and the two halves of a CR LF add nothing:
    // "a", an empty line and "b" count as 2. A line holding only spaces does count.
    std::size_t lines = 0;
    bool inLine = false;
    codepoints::forEach(text, [&](UChar32 c, std::size_t, std::size_t) {
        if (codepoints::isLineBreak(c)) {
            inLine = false;
        } else if (!inLine) {
            inLine = true;
            ++lines;
        }
    });
    return lines;
}

// The checks below take the caption's word tokens, which the leak checks make once.
bool repeatsRecentTokens(std::string_view caption, const std::vector<std::string>& captionTokens,
                         const std::vector<std::string>& recent, TargetLanguage target) {
    // One table serves the caption and all the recent outputs; with a table for each, equal words
    // could get different numbers.
    Interned interned;
    const bool byCharacter =
        target == TargetLanguage::korean || target == TargetLanguage::japanese || target == TargetLanguage::chinese;
    if (!byCharacter) {
        const auto mine = interned.ids(captionTokens);
        for (const auto& other : recent) {
            // Fires at a run of six words in common; five are still accepted.
            if (CaptionWords::longestCommonRun(mine, interned.ids(CaptionWords::wordTokens(other))) > 5) return true;
        }
        return false;
    }
    // Korean, Japanese and Chinese are compared by character. White space and punctuation are
    // dropped first, so a different comma or spacing does not break a run. Twelve characters in
    // common fire the check.
    const auto characters = [&](std::string_view text) {
        std::vector<std::string_view> kept;
        codepoints::forEachCharacter(text, [&](UChar32 c, std::size_t start, std::size_t end) {
            if (!isWhiteSpace(c) && !isPunctuation(c)) kept.push_back(text.substr(start, end - start));
        });
        return interned.ids(kept);
    };
    const auto mine = characters(caption);
    for (const auto& other : recent) {
        if (CaptionWords::longestCommonRun(mine, characters(other)) > 11) return true;
    }
    return false;
}

bool rewordsRecentTokens(const std::vector<std::string>& captionTokens, std::string_view source,
                         const std::vector<CaptionPair>& recent, TargetLanguage target) {
    if (target != TargetLanguage::english) return false;
    std::vector<std::string> words;
    for (const auto& token : captionTokens) {
        if (text::graphemeCount(token) >= 4 && !CaptionWords::commonWords().contains(token)) {
            words.push_back(token);
        }
    }
    const auto content = CaptionWords::toSet(std::move(words));
    // With fewer than five content words, two or three ordinary ones would already make up the
    // share asked for below.
    if (content.size() < 5) return false;
    std::optional<CaptionWords::StringSet> sourcePairs;  // made only for a caption that shares most words
    for (const auto& pair : recent) {
        const auto earlier = CaptionWords::toSet(CaptionWords::wordTokens(pair.output));
        const std::size_t shared = CaptionWords::sharedCount(content, earlier);
        // Of 5 content words, 3 shared are exactly 0.6 and go on; 2 do not.
        if (static_cast<double>(shared) / static_cast<double>(content.size()) < 0.6) continue;
        if (!sourcePairs) sourcePairs = CaptionWords::syllablePairs(source);
        const std::size_t common = CaptionWords::sharedCount(CaptionWords::syllablePairs(pair.source), *sourcePairs);
        // A similar caption is expected when the sources are similar too, so it counts only when
        // they differ: of 20 syllable pairs in this source, 1 found in the earlier one (0.05)
        // fires and 2 (0.1) do not. The floor of 1 avoids 0 / 0, whose NaN would compare false; a
        // source without pairs gives 0 and fires.
        const double overlap =
            static_cast<double>(common) / static_cast<double>(std::max<std::size_t>(sourcePairs->size(), 1));
        if (overlap < 0.1) return true;
    }
    return false;
}

}  // namespace

// The fromRaw specialisation at the end lists the same values; a new check needs an entry in both.
std::string_view rawValue(LeakCheck check) {
    switch (check) {
        case LeakCheck::tooLong: return "too long";
        case LeakCheck::repeatsRecent: return "repeats recent";
        case LeakCheck::lineBreaks: return "line breaks";
        case LeakCheck::rewords: return "rewords";
        case LeakCheck::dropsNames: return "drops names";
    }
    return "too long";
}

std::string_view rawValue(LeakNote::Kept kept) {
    switch (kept) {
        case LeakNote::Kept::first: return "first";
        case LeakNote::Kept::retry: return "retry";
        case LeakNote::Kept::empty: return "empty";
    }
    return "first";
}

// Two checks and a retained retry read "too long + rewords; kept retry", with the checks in the
// order they stand in `checks`.
std::string LeakNote::description() const {
    std::string out;
    for (std::size_t i = 0; i < checks.size(); ++i) {
        if (i > 0) out += " + ";
        out += rawValue(checks[i]);
    }
    out += "; kept ";
    out += rawValue(kept);
    return out;
}

std::string collapseLoops(std::string_view input) {
    // The words of `split` point into this copy, so it has to live until the result is built.
    const std::string text = text::validUtf8(input);
    const Words split = splitWords(text);
    const std::size_t count = split.words.size();
    constexpr std::size_t kLongestPhrase = 12;
    const auto periodicFrom = periodicStarts(split.keys, kLongestPhrase);
    // contentBefore[i]: how many of the first i words have more than punctuation.
    std::vector<std::size_t> contentBefore(count + 1, 0);
    for (std::size_t i = 0; i < count; ++i) contentBefore[i + 1] = contentBefore[i] + (split.keys[i] != 0 ? 1 : 0);

    // Starts are tried from the left and phrase lengths from the shortest, so the first hit keeps
    // the least text: "so go up go up go up go up" becomes "so go up". An unfinished copy at the
    // end goes as well.
    for (std::size_t s = 0; s < count; ++s) {
        for (std::size_t n = 1; n <= kLongestPhrase && s + 4 * n <= count; ++n) {
            // A phrase of punctuation alone, such as a row of dashes, is not treated as a loop.
            if (contentBefore[s + n] == contentBefore[s]) continue;
            // Six repetitions of one word, four of a longer phrase, running to the end.
            const std::size_t repetitions = (count - s) / n;
            // The loop bound lets through four copies of any length; a single word needs six here,
            // so "holy holy holy holy" stays as it is.
            if (s < periodicFrom[n] || repetitions < (n == 1 ? 6u : 4u)) continue;
            std::string kept;
            // Keeps everything before the loop and its first copy. The words are joined by single
            // spaces, so line breaks in the kept part are lost, whereas a text without a loop
            // keeps its own white space.
            for (std::size_t i = 0; i < s + n; ++i) {
                if (i > 0) kept += ' ';
                kept += split.words[i];
            }
            // A comma that led into the next copy would dangle: six times "Amen," ends as "Amen…".
            if (!kept.empty() && kept.back() == ',') {
                kept.pop_back();
                kept += "…";
            }
            return kept;
        }
    }
    return text;
}

std::string clean(std::string_view raw) {
    std::string text = text::trimmed(text::validUtf8(raw));
    static constexpr std::pair<std::string_view, std::string_view> kWrappers[] = {
        {"\"", "\""}, {"“", "”"}, {"'", "'"}, {"「", "」"}};
    // Each kind of quote is tried once, in this order, so a double-quoted caption with single
    // quotes inside loses both, while the reverse nesting loses only the outer pair.
    for (const auto& [open, close] : kWrappers) {
        if (!text.starts_with(open) || !text.ends_with(close)) continue;
        const auto chars = text::graphemes(text);
        // Needs two characters, since a lone quote mark is both the start and the end and would
        // make the length below wrap around. Comparing whole characters leaves alone a mark that
        // carries a combining sign.
        if (chars.size() > 1 && chars.front() == open && chars.back() == close) {
            text = text::trimmed(std::string_view(text).substr(open.size(), text.size() - open.size() - close.size()));
        }
    }
    // Removing single bytes is sound here: in UTF-8 the ASCII brackets never occur inside a longer
    // character. The words between them stay.
    std::erase_if(text, [](char c) { return c == '[' || c == ']'; });
    return collapseLoops(text);
}

bool usable(std::string_view caption, std::string_view source) {
    const std::string trimmed = text::trimmed(caption);
    if (trimmed.empty()) return false;
    const std::string folded = text::caseFolded(caption);
    if (mayTalkAboutInput(folded) && talksAboutInput().search(folded)) return false;
    if (trimmed.front() == '(' && onlyRemark().search(trimmed)) return false;
    const bool mayApologise = folded.find("sorry") != std::string::npos || folded.find("apologi") != std::string::npos;
    // An apology may be the translation itself, so it passes when the Korean source holds one of
    // the apology stems; otherwise it is taken as the model speaking for itself.
    if (mayApologise && apology().search(folded)) return koreanApology().search(source);
    return true;
}

// isTooLong uses this to tell whether the line before runs on. Closing quotes, brackets and spaces
// are passed over first, so a full stop inside quotes still counts. "믿습니다" ends in "다" and is
// finished; "세상을" is not, nor is an empty text.
bool endsKoreanSentence(std::string_view text) {
    const auto closing = [](UChar32 c) {
        return isWhiteSpace(c) || c == '"' || c == '\'' || c == 0x201D || c == 0x2019 || c == ')' || c == ']';
    };
    const std::string_view kept = codepoints::trimmedWhere(text, closing);
    if (kept.empty()) return false;
    std::string_view last;
    codepoints::forEachCharacter(
        kept, [&](UChar32, std::size_t start, std::size_t end) { last = kept.substr(start, end - start); });
    static constexpr std::string_view kEndings[] = {".",  "?",  "!",  "…",  "。", "？", "！", "다",
                                                    "요", "까", "죠", "네", "라", "자", "오"};
    return std::find(std::begin(kEndings), std::end(kEndings), last) != std::end(kEndings);
}

bool repeatsRecentOutput(std::string_view caption, const std::vector<std::string>& recent, TargetLanguage target) {
    return repeatsRecentTokens(caption, CaptionWords::wordTokens(caption), recent, target);
}

bool rewordsRecent(std::string_view caption, std::string_view source, const std::vector<CaptionPair>& recent,
                   TargetLanguage target) {
    return rewordsRecentTokens(CaptionWords::wordTokens(caption), source, recent, target);
}

bool addsLineBreaks(std::string_view source, std::string_view output) {
    const std::size_t sourceLines = nonEmptyLines(source);
    const std::size_t outputLines = nonEmptyLines(output);
    // A source without any line still allows one line of output; the plain comparison below would
    // report it.
    if (sourceLines == 0) return outputLines > 1;
    return outputLines > sourceLines;
}

bool dropsName(std::string_view caption, std::string_view source) {
    // One search over the source spares the loop over every name for lines without any. A row
    // whose names this pattern misses is never checked.
    if (!CaptionWords::anyName().search(source)) return false;
    std::optional<std::string> lower;
    for (const auto& row : CaptionWords::names()) {
        if (!row.pattern.search(source)) continue;
        if (!lower) lower = text::lowercased(caption);
        bool found = false;
        // The caption is lower-cased, so the forms must be in lower case to be found. Any one form
        // will do, even inside a longer word, but each name in the source needs its own.
        for (const auto& form : row.forms) found = found || lower->find(form) != std::string::npos;
        if (!found) return true;
    }
    return false;
}

SourceLanguage spokenLanguage(SourceLanguage from, std::string_view source) {
    // These two settings do not fix the language of a single line, so it is read from the text;
    // any other setting is taken as it stands.
    if (from == SourceLanguage::autoDetect || from == SourceLanguage::koreanInterpreted) {
        return detectSourceLanguage(source);
    }
    return from;
}

std::vector<LeakCheck> leakChecks(std::string_view caption, const LeakContext& line) {
    std::vector<LeakCheck> fired;
    if (isTooLong(caption, line)) fired.push_back(LeakCheck::tooLong);
    // Tokens are made once here for the two checks that read them.
    const auto tokens = CaptionWords::wordTokens(caption);
    if (repeatsRecentTokens(caption, tokens, line.recentOutputs, line.target)) {
        fired.push_back(LeakCheck::repeatsRecent);
    }
    if (addsLineBreaks(line.source, caption)) fired.push_back(LeakCheck::lineBreaks);
    if (rewordsRecentTokens(tokens, line.source, line.recentPairs, line.target)) fired.push_back(LeakCheck::rewords);
    // dropsName does not know the caption's language, so the restriction to English has to stand
    // here.
    if (line.target == TargetLanguage::english && dropsName(caption, line.source)) {
        fired.push_back(LeakCheck::dropsNames);
    }
    return fired;
}

}  // namespace cantavo::CaptionChecks

namespace cantavo {

// A check missing from this list cannot be read back from its string, even if rawValue names it.
template <>
std::optional<CaptionChecks::LeakCheck> fromRaw<CaptionChecks::LeakCheck>(std::string_view raw) {
    using C = CaptionChecks::LeakCheck;
    return fromRawAmong(raw, {C::tooLong, C::repeatsRecent, C::lineBreaks, C::rewords, C::dropsNames});
}

template <>
std::optional<CaptionChecks::LeakNote::Kept> fromRaw<CaptionChecks::LeakNote::Kept>(std::string_view raw) {
    using K = CaptionChecks::LeakNote::Kept;
    return fromRawAmong(raw, {K::first, K::retry, K::empty});
}

}  // namespace cantavo
