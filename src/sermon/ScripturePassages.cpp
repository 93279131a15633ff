/*
 * Turns pasted Bible text into numbered verses, matches Korean verses with English ones and names
 * the passages they form. parse() feeds the non-blank lines in text order to one Parser, whose
 * book, chapter and expected verse number carry over from line to line. Once a reference or verse
 * has been taken, a number opens a verse only if it is the expected one, so other numbers stay
 * part of the wording. done() must come last, because it closes the verse still open. pair() and
 * passages() then work on the finished lists and keep no state.
 */
#include "sermon/ScripturePassages.h"

#include <map>
#include <optional>

#include "core/Regex.h"
#include "core/Text.h"
#include "scripture/KoreanAbbreviations.h"
#include "sermon/SermonText.h"

namespace cantavo::Scripture {
namespace {

struct Patterns {
    // Groups in both reference patterns: 1 book, 2 chapter, 3 first verse, 4 last verse, the last
    // absent for a single verse. This form also swallows whatever stands before the closing
    // bracket, so a remark in there does not become verse text.
    Regex bracketed{
        R"re(^\s*[\[(【]\s*((?:[1-3]\s?)?[가-힣A-Za-z]+(?:\s[A-Za-z]+)?)\s*(\d{1,3})\s*(?:[:：]|장\s*)\s*(\d{1,3})\s*절?(?:\s*[-~–]\s*(\d{1,3})\s*절?)?[^\])】]*[\])】])re",
        sermontext::kPastedText};
    Regex reference{
        R"re(^\s*((?:[1-3]\s?)?[가-힣A-Za-z]+(?:\s[A-Za-z]+)?)\s*(\d{1,3})\s*(?:[:：]|장\s*)\s*(\d{1,3})\s*절?(?:\s*[-~–]\s*(\d{1,3})\s*절?)?)re",
        sermontext::kPastedText};
    // Needs a space after the number and then something other than a digit or colon, so "16 하나님이"
    // and "16절 하나님이" match but the numbers in "3:16" do not.
    Regex verseNumber{R"re((?:^|(?<=\s))(\d{1,3})(?:절|\.)?(?=\s+[^\s\d:]))re", sermontext::kPastedText};
};

const Patterns& patterns() {
    static const Patterns compiled;
    return compiled;
}

// The parser's state between lines.
class Parser {
public:
    void line(std::string_view line) {
        std::string_view rest = line;
        const auto& p = patterns();
        auto reference = sermontext::firstMatch(p.bracketed, line);
        if (!reference || !reference->has(3)) reference = sermontext::firstMatch(p.reference, line);
        if (reference && reference->has(1) && reference->has(2) && reference->has(3)) {
            // Closes the open verse first; otherwise the words after the reference would be
            // appended to the previous passage.
            finish();
            book_ = text::trimmedBlanks(reference->text(1));
            const auto& shortForms = koreanAbbreviations();
            if (const auto full = shortForms.find(book_); full != shortForms.end()) book_ = full->second;
            chapter_ = sermontext::number(reference->text(2)).value_or(0);
            // "요한복음 3:16-18" sets chapter 3, expected verse 16 and range end 18. Without a range
            // the end is cleared, so that of an earlier reference no longer applies.
            expected_ = sermontext::number(reference->text(3)).value_or(1);
            rangeEnd_ = reference->has(4) ? sermontext::number(reference->text(4)) : std::nullopt;
            free_ = false;
            rest = line.substr(reference->end());
        }

        std::size_t position = 0;
        for (const auto& match : sermontext::allMatches(p.verseNumber, rest)) {
            if (match.start() < position) continue;
            const auto v = sermontext::number(match.text(1));
            if (!v) continue;
            // With 17 expected, the 40 in "40 days" remains wording. Text without a reference may
            // start at any number: a leading 5 is taken, and 6 is expected next.
            if (!free_ && *v != expected_) continue;
            if (rangeEnd_ && *v > *rangeEnd_) continue;
            // The words before the number belong to the verse already open, so they are added
            // before finish() closes it.
            addWords(rest.substr(position, match.start() - position), false);
            finish();
            current_ = Parsed{book_, chapter_, *v, ""};
            expected_ = *v + 1;
            free_ = false;
            position = match.end();
        }
        // The tail may open a verse without a number: after "요한복음 3:16" an unnumbered line becomes
        // verse 16 and 17 is expected next. A further unnumbered line joins verse 16, which is
        // still open.
        addWords(rest.substr(position), true);
    }

    std::vector<Parsed> done() {
        finish();
        return std::move(verses_);
    }

private:
    // Words go to the current verse; without one, a verse is opened with the number words without
    // a number take (1 before anything was taken, else the expected one).
    void addWords(std::string_view text, bool advances) {
        const std::string words = text::trimmedBlanks(text);
        if (words.empty()) return;
        if (!current_) {
            const int number = free_ ? 1 : expected_;
            current_ = Parsed{book_, chapter_, number, ""};
            if (advances) {
                expected_ = number + 1;
                free_ = false;
            }
        }
        if (!current_->text.empty()) current_->text += ' ';
        current_->text += words;
    }

    void finish() {
        if (!current_) return;
        current_->text = text::trimmed(current_->text);
        // A number with no words after it leaves no verse. The reset below is needed because an
        // optional still holds a value after being moved from.
        if (!current_->text.empty()) verses_.push_back(std::move(*current_));
        current_.reset();
    }

    std::vector<Parsed> verses_;
    std::optional<Parsed> current_;
    std::string book_;
    int chapter_ = 0;
    int expected_ = 1;
    std::optional<int> rangeEnd_;
    bool free_ = true;
};

}  // namespace

std::vector<Parsed> parse(std::string_view text) {
    Parser parser;
    for (std::string_view raw : sermontext::lines(text)) {
        const std::string line = text::trimmedBlanks(raw);
        if (!line.empty()) parser.line(line);
    }
    return parser.done();
}

std::vector<PreparedVerse> pair(const std::vector<Parsed>& korean, const std::vector<Parsed>& english) {
    if (korean.empty()) return {};
    // The book is left out of the key because its Korean and English names differ.
    auto key = [](const Parsed& v) { return std::to_string(v.chapter).append(":").append(std::to_string(v.verse)); };
    std::map<std::string, std::string> byKey;
    for (const auto& v : english) byKey.emplace(key(v), v.text);  // the first of a key wins

    bool anyKey = false;
    // One shared key rules out pairing by position: Korean 3:16 and 3:17 with English 3:16 leaves
    // 3:17 without English. English pasted without a reference has keys such as 0:1 and 0:2, which
    // match nothing here, so two verses pair with two by position.
    for (const auto& v : korean) anyKey = anyKey || byKey.count(key(v)) > 0;

    std::vector<PreparedVerse> out;
    for (std::size_t i = 0; i < korean.size(); ++i) {
        const Parsed& v = korean[i];
        std::optional<std::string> found;
        if (anyKey) {
            if (const auto it = byKey.find(key(v)); it != byKey.end()) found = it->second;
        } else if (korean.size() == english.size()) {
            found = english[i].text;
        }
        out.push_back(PreparedVerse{v.book, v.chapter, v.verse, v.text, std::move(found)});
    }
    return out;
}

std::vector<std::string> passages(const std::vector<Parsed>& verses) {
    std::vector<std::string> out;
    auto close = [&](const Parsed& first, const Parsed& last) {
        if (first.book.empty()) return;
        std::string name = first.book;
        name.append(" ").append(std::to_string(first.chapter)).append(":").append(std::to_string(first.verse));
        if (last.verse != first.verse) name.append("-").append(std::to_string(last.verse));
        out.push_back(std::move(name));
    };
    std::size_t start = 0;
    // Runs one step past the last verse so that the final run is closed too. Verses 16, 17, 18 and
    // 20 of chapter 3 give "3:16-18" and "3:20"; a change of chapter also ends a run.
    for (std::size_t i = 1; i <= verses.size(); ++i) {
        const bool joins = i < verses.size() && verses[i].book == verses[i - 1].book &&
                           verses[i].chapter == verses[i - 1].chapter && verses[i].verse == verses[i - 1].verse + 1;
        if (joins) continue;
        if (!verses.empty()) close(verses[start], verses[i - 1]);
        start = i;
    }
    return out;
}

}  // namespace cantavo::Scripture
