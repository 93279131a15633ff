/*
 * Turns a sermon's pasted notes and Scripture texts into a topic, passages, paired verses, points,
 * translations and a list of terms. make() drives it: it cuts the notes into trimmed, non-empty
 * lines, gives the whole list to labeledFields() and single lines to termNote() and point(), while
 * findEnglishWords() reads the raw notes. These readers work independently, so one line can feed
 * several results. The term list is put together last because it draws on the translations, the
 * preacher label and the English words.
 */
#include "sermon/PreparedSermon.h"

#include <algorithm>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include <unicode/uchar.h>

#include "core/CodePoints.h"
#include "core/Regex.h"
#include "core/Text.h"
#include "language/LanguagePack.h"
#include "sermon/ScripturePassages.h"
#include "sermon/SermonPrep.h"
#include "sermon/SermonText.h"
#include "sermon/SongSectionLabel.h"

namespace cantavo {
namespace {

constexpr std::size_t kTopicLength = 120;
constexpr std::size_t kPoints = 12;
// A budget shared by the vocabulary of the pack in use and the English words taken from the notes.
constexpr std::size_t kRecognitionWords = 30;

struct Patterns {
    // One of groups 1 to 3 holds the numbering: digits with a dot or bracket, a Korean ordinal, or
    // a circled digit. Group 4 is the text, which starts with a non-blank and has at most 119
    // characters; a longer line is no point.
    Regex point{R"re(^(?:(\d{1,2})\s*[.)]|(첫째|둘째|셋째|넷째|다섯째|여섯째)\s*[/:.)]?|([①-⑨]))\s*(\S.{0,118})$)re",
                sermontext::kPastedText};
    // The whole line has to be the cue with an optional number, so "Intro 2" matches but a
    // sentence beginning with "Intro" does not.
    Regex cue{R"re(^(?i:intro|outro|interlude|instrumental|turn ?around)\s*\d*$)re", sermontext::kPastedText};
};

const Patterns& patterns() {
    static const Patterns compiled;
    return compiled;
}

const std::set<std::string>& titleLabels() {
    static const std::set<std::string> labels = {"제목", "설교 제목", "title", "sermon title"};
    return labels;
}
const std::set<std::string>& passageLabels() {
    static const std::set<std::string> labels = {"말씀",      "본문",          "성경", "성경 본문",
                                                 "scripture", "key scripture", "text", "passage"};
    return labels;
}
// Labels are compared whole, so 설교 here does not catch 설교 제목, which is a title label. English
// entries are lower case because the label is lowercased before the look-up.
const std::set<std::string>& preacherLabels() {
    static const std::set<std::string> labels = {"설교", "설교자", "preacher", "speaker"};
    return labels;
}
// Longer titles stand before the shorter ones they contain. Removing 목사 first would leave 담임 from
// 담임목사, or 님 from 목사님, in the name. Both spellings of pastor are listed because the value keeps
// its case.
constexpr std::string_view kPreacherTitles[] = {"담임목사", "목사님", "목사",   "전도사님", "전도사",
                                                "선교사",   "장로",   "pastor", "Pastor"};

// English words never taken from the notes ("his" stands twice in the list the set is made of).
const std::unordered_set<std::string>& commonEnglish() {
    // Entries must be lower case, as findEnglishWords looks up the lowercased word.
    static const std::unordered_set<std::string> words = {
        "the",   "and",   "for",    "with",  "our",  "you",  "your", "his", "her",  "its",
        "are",   "was",   "this",   "that",  "from", "but",  "not",  "all", "his",  "who",
        "what",  "when",  "how",    "why",   "will", "have", "has",  "had", "one",  "two",
        "three", "first", "second", "third", "nkjv", "niv",  "esv",  "kjv", "nasb", "nlt"};
    return words;
}

// The search goes on from where the text was cut. An empty `what` would be found again at the same
// place for ever, so callers must pass some text.
std::string removedAll(std::string text, std::string_view what) {
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at))
        text.erase(at, what.size());
    return text;
}

// Combining marks count as letters, so an e followed by a separate accent stays inside its word
// instead of ending it.
bool isLetter(std::int32_t c) { return (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_M_MASK)) != 0; }

bool isAsciiWord(std::string_view word) {
    return std::all_of(word.begin(), word.end(),
                       [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); });
}

// The names the pack's Bible-name and sermon notes find in the prep's texts.
std::vector<std::string> noteNames(const LanguagePack& pack, const std::string& text) {
    const Regex::Subject subject(text);
    std::vector<std::string> out;
    for (const auto* notes : {&pack.bibleNameNotes, &pack.sermonNotes}) {
        for (const auto& note : *notes) {
            if (!note.pattern) continue;
            std::vector<Regex::Match> matches;
            try {
                matches = note.pattern->allMatches(subject);
            } catch (const Regex::TimedOut&) {
                continue;  // a pack pattern that runs too long finds nothing
            }
            for (const auto& match : matches) {
                std::string name = text::trimmedBlanks(match.text());
                // Names of a single character and names without Hangul are dropped. Repeats stay
                // in the list, and make() removes them.
                if (text::graphemeCount(name) > 1 && sermontext::hasHangul(name)) out.push_back(std::move(name));
            }
        }
    }
    return out;
}

std::string counted(std::size_t n, const char* noun) { return std::to_string(n) + " " + noun + (n == 1 ? "" : "s"); }

}  // namespace

// Tests the same seven fields that operator== compares; a new field needs adding to both.
bool PreparedSermon::hasContent() const {
    return topic.has_value() || !passages.empty() || !terms.empty() || !termNotes.empty() || !verses.empty() ||
           !points.empty() || !englishWords.empty();
}

bool PreparedSermon::operator==(const PreparedSermon& other) const {
    // Notes are compared as text and in list order, so the same notes in a different order make
    // two sermons unequal.
    auto notes = [](const std::vector<TermNote>& list) {
        std::vector<std::string> out;
        for (const auto& n : list) out.push_back(n.term + "=" + n.note);
        return out;
    };
    return topic == other.topic && passages == other.passages && terms == other.terms && verses == other.verses &&
           points == other.points && englishWords == other.englishWords && notes(termNotes) == notes(other.termNotes);
}

PreparedSermon::Labels PreparedSermon::labeledFields(const std::vector<std::string>& lines) {
    Labels labels;
    for (const auto& raw : lines) {
        const std::string_view line = sermontext::trimmedOf(raw, {"*", "#", "_", " "});
        // The earliest mark splits the line, so "제목: 은혜/진리" gives the value "은혜/진리". A mark that
        // is absent yields npos, the largest value, and so loses to any that is found.
        const std::size_t mark = std::min({line.find('/'), line.find(':'), line.find("：")});
        if (mark == std::string_view::npos) continue;
        const std::string label = text::lowercased(text::trimmedBlanks(line.substr(0, mark)));
        // The full-width colon takes three bytes in UTF-8; skipping just one would leave broken
        // bytes at the start of the value.
        const std::size_t after = mark + (line.substr(mark).starts_with("：") ? std::string_view("：").size() : 1);
        const std::string value = text::trimmedBlanks(line.substr(after));
        if (value.empty()) continue;
        if (titleLabels().count(label)) {
            // The first line with a value wins, and later title lines are ignored.
            if (!labels.title) labels.title = value;
        } else if (passageLabels().count(label)) {
            if (!labels.passage) labels.passage = value;
        } else if (preacherLabels().count(label)) {
            std::string name = value;
            for (std::string_view title : kPreacherTitles) name = removedAll(std::move(name), title);
            name = text::trimmedBlanks(name);
            const std::size_t length = text::graphemeCount(name);
            // A value that is nothing but a title, such as 담임목사, is empty by now and fails the
            // length check, so a later preacher line can still fill the field.
            if (length >= 2 && length <= 12 && !labels.preacher) labels.preacher = name;
        }
    }
    return labels;
}

// Tries the separators in order and splits at the first that occurs exactly once. "은혜 → grace"
// gives the term 은혜 and the note "은혜 = grace", so the note has one form whichever separator was
// typed. "은혜 = 선물 = gift" has its separator twice and gives nothing.
std::optional<PreparedSermon::TermNote> PreparedSermon::termNote(std::string_view line) {
    for (std::string_view separator : {" = ", "=", " → ", "→", " -> ", "->"}) {
        // Exactly two parts: the separator once.
        const std::size_t at = line.find(separator);
        if (at == std::string_view::npos || line.find(separator, at + separator.size()) != std::string_view::npos) {
            continue;
        }
        const std::string term(sermontext::trimmedOf(line.substr(0, at), {" ", "-", "•", "*", "·", "\t"}));
        const std::string translation = text::trimmedBlanks(line.substr(at + separator.size()));
        const std::size_t termLength = text::graphemeCount(term);
        const std::size_t translationLength = text::graphemeCount(translation);
        // A part that is empty or too long, or a term without Hangul, ends the attempt; the
        // remaining separators are not tried.
        if (termLength < 1 || termLength > 30 || translationLength < 1 || translationLength > 80 ||
            !sermontext::hasHangul(term)) {
            return std::nullopt;
        }
        return TermNote{term, term + " = " + translation};
    }
    return std::nullopt;
}

// Rewrites each kind of numbering to digits: "둘째: 믿음" becomes "2. 믿음" and "③ 소망" becomes "3. 소망".
std::optional<std::string> PreparedSermon::point(std::string_view line) {
    const auto match = sermontext::firstMatch(patterns().point, line);
    if (!match) return std::nullopt;
    std::optional<int> number;
    if (match->has(1)) {
        number = sermontext::number(match->text(1));
    } else if (match->has(2)) {
        static const std::vector<std::string> ordinals = {"첫째", "둘째", "셋째", "넷째", "다섯째", "여섯째"};
        // The list must hold the same words as the pattern, in counting order, because the
        // position plus one is the number.
        const auto it = std::find(ordinals.begin(), ordinals.end(), match->text(2));
        number = static_cast<int>(it - ordinals.begin()) + 1;
    } else if (match->has(3)) {
        UChar32 circled = 0;
        codepoints::forEach(match->text(3), [&](std::int32_t c, std::size_t, std::size_t) { circled = c; });
        // For ③, U+2462, this gives 2 + 1 = 3. The pattern admits ① to ⑨, so the result stays
        // between 1 and 9.
        number = circled - 0x2460 + 1;  // ① is U+2460
    }
    if (!number) return std::nullopt;
    return std::to_string(*number) + ". " + text::trimmedBlanks(match->text(4));
}

std::vector<std::string> PreparedSermon::findEnglishWords(std::string_view notes, std::size_t vocabularySize) {
    // A vocabulary that already fills the budget leaves no room. Returning here also keeps the
    // unsigned subtraction further down from wrapping.
    if (vocabularySize >= kRecognitionWords) return {};
    // Pasted notes repeat their lines (a heading per point, a label per song): each distinct line is
    // judged once, since the patterns cost far more than the look-up.
    std::unordered_map<std::string_view, bool> dropped;
    std::string kept;
    for (std::string_view line : sermontext::lines(notes)) {
        auto [verdict, isNew] = dropped.try_emplace(line, false);
        if (isNew) {
            verdict->second = sermontext::isSongSectionLabel(line) ||
                              sermontext::firstMatch(patterns().cue,
                                                     sermontext::trimmedOf(line, {" ", ":", ".", "-", "[", "]", "(", ")"}));
        }
        // Repeated lines are kept each time, so they count in the share of English below. The
        // newline stops words of neighbouring lines from joining and ends the last word, which is
        // stored just when a non-letter follows.
        if (!verdict->second) kept.append(line).push_back('\n');
    }

    std::vector<std::string> words;
    std::string word;
    codepoints::forEach(kept, [&](std::int32_t c, std::size_t start, std::size_t end) {
        if (isLetter(c)) {
            word.append(kept, start, end - start);
        } else if (!word.empty()) {
            words.push_back(std::move(word));
            word.clear();
        }
    });
    // These are views into `words`, which must not change from here on.
    std::vector<std::string_view> ascii;
    for (const auto& w : words) {
        if (isAsciiWord(w)) ascii.push_back(w);
    }
    // Notes that are at least half English yield nothing: of 10 words, 5 in ASCII letters return
    // an empty list and 4 go on. Notes without words stop here too, as 0 >= 0.
    if (2 * ascii.size() >= words.size()) return {};

    std::vector<std::string> out;
    std::unordered_set<std::string> taken;
    for (std::string_view w : ascii) {
        if (w.size() <= 2) continue;
        std::string lower = text::lowercased(w);
        // Repeats are found without regard to case, and the first spelling is kept: "Grace"
        // followed by "grace" gives "Grace".
        if (commonEnglish().count(lower) || !taken.insert(lower).second) continue;
        out.emplace_back(w);
        // A vocabulary of 22 words leaves room for 8.
        if (out.size() == kRecognitionWords - vocabularySize) break;
    }
    return out;
}

PreparedSermon PreparedSermon::make(const SermonPrep& prep, const LanguagePack& pack, const LanguagePack& inUse) {
    std::vector<std::string> lines;
    for (std::string_view raw : sermontext::lines(prep.notes)) {
        std::string line = text::trimmedBlanks(raw);
        if (!line.empty()) lines.push_back(std::move(line));
    }
    const Labels labels = labeledFields(lines);

    PreparedSermon out;
    if (labels.title) {
        out.topic = sermontext::firstCharacters(*labels.title, kTopicLength);
    } else if (!lines.empty()) {
        // Without a title label, the first non-empty line of the notes becomes the topic.
        out.topic = sermontext::firstCharacters(lines.front(), kTopicLength);
    }

    for (const auto& line : lines) {
        if (auto note = termNote(line)) out.termNotes.push_back(std::move(*note));
    }

    const auto korean = Scripture::parse(prep.scriptureKorean);
    const auto english = Scripture::parse(prep.scriptureEnglish);
    out.verses = Scripture::pair(korean, english);
    // The passages come from the Korean text when it parsed to anything, and from the English
    // otherwise, so one given in both languages is not listed twice. The notes' passage label is
    // used, as written, just when neither gives one.
    out.passages = Scripture::passages(korean.empty() ? english : korean);
    if (out.passages.empty() && labels.passage) out.passages.push_back(*labels.passage);

    for (const auto& line : lines) {
        if (out.points.size() == kPoints) break;
        if (auto p = point(line)) out.points.push_back(std::move(*p));
    }

    // Room is left for the vocabulary of the pack in use, which the recogniser is given with these
    // words, whichever pack the notes were read with.
    out.englishWords = findEnglishWords(prep.notes, inUse.vocabulary.size());

    std::vector<std::string> terms;
    for (const auto& note : out.termNotes) terms.push_back(note.term);
    if (labels.preacher) terms.push_back(*labels.preacher);
    // The newline keeps the end of the notes and the start of the Scripture text from reading as
    // one word.
    for (auto& name : noteNames(pack, prep.notes + "\n" + prep.scriptureKorean)) terms.push_back(std::move(name));
    terms.insert(terms.end(), out.englishWords.begin(), out.englishWords.end());
    std::unordered_set<std::string> seen;
    for (auto& term : terms) {
        // The first occurrence sets a term's place, so translated terms come first, then the
        // preacher, the names and the English words. The set stores its own copy, which leaves the
        // term whole for the move. The comparison is exact, case included.
        if (seen.insert(term).second) out.terms.push_back(std::move(term));
    }
    return out;
}

std::string PreparedSermon::summary() const {
    std::vector<std::string> parts;
    if (topic) parts.push_back("topic “" + *topic + "”");
    if (!passages.empty()) parts.push_back("passages " + sermontext::joined(passages, ", "));
    if (!verses.empty()) {
        const auto english =
            std::count_if(verses.begin(), verses.end(), [](const PreparedVerse& v) { return v.english.has_value(); });
        // Three verses of which two have English read "3 verses (English for 2)"; with no English
        // the bracket is left out.
        std::string part = counted(verses.size(), "verse");
        if (english > 0) part += " (English for " + std::to_string(english) + ")";
        parts.push_back(std::move(part));
    }
    if (!terms.empty()) parts.push_back(counted(terms.size(), "term"));
    if (!termNotes.empty()) parts.push_back(counted(termNotes.size(), "translation"));
    if (!points.empty()) parts.push_back(counted(points.size(), "point"));
    return sermontext::joined(parts, "; ");
}

}  // namespace cantavo
