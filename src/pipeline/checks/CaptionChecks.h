#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/RawValue.h"
#include "language/Languages.h"
#include "pipeline/checks/CaptionWords.h"

// The clean-up of a chat model's caption and the judgements the translator bases its retries on:
// whether a caption is usable at all, and whether it leaked material from the context lines the
// model was shown instead of translating the new line. Every function is pure, takes any bytes and
// never fails; texts it returns are valid UTF-8.
namespace cantavo::CaptionChecks {

// The leak checks, in the order they are run and reported.
enum class LeakCheck { tooLong, repeatsRecent, lineBreaks, rewords, dropsNames };
std::string_view rawValue(LeakCheck check);  // "too long", "repeats recent", "line breaks", "rewords", "drops names"

// What the context-leak retry found and which output the translator kept.
struct LeakNote {
    enum class Kept { first, retry, empty };
    std::vector<LeakCheck> checks;  // the checks that fired on the first caption, in order
    Kept kept = Kept::first;

    // "too long + rewords; kept retry"
    std::string description() const;
    bool operator==(const LeakNote&) const = default;
};
std::string_view rawValue(LeakNote::Kept kept);  // "first", "retry", "empty"

// A model's answer made into a caption: trimmed, one layer of each wrapping quotation in a fixed
// order taken off, square brackets deleted (their content kept), a loop at the end cut.
std::string clean(std::string_view raw);
// The text with a repetition that runs to its end cut after the first occurrence (six times one
// word, or four times a phrase of up to 12 words); the text unchanged when there is none.
std::string collapseLoops(std::string_view text);

// False for a caption that is empty, talks about the input or the translation instead of
// translating it, is only a remark in parentheses, or apologises where the speaker did not.
bool usable(std::string_view caption, std::string_view source);

using CaptionWords::hangulCount;

// Whether a Korean line ends a sentence: a final mark or one of the usual sentence endings, with
// closing quotation marks and brackets looked through.
bool endsKoreanSentence(std::string_view text);

// Whether the caption shares a long run with one of the recent captions: more than 11 characters
// for Korean, Japanese and Chinese, more than 5 word tokens for the others.
bool repeatsRecentOutput(std::string_view caption, const std::vector<std::string>& recent, TargetLanguage target);

// English captions only: whether the caption reuses most of the content words of a recent caption
// whose source has almost nothing in common with this source.
bool rewordsRecent(std::string_view caption, std::string_view source,
                   const std::vector<CaptionWords::CaptionPair>& recent, TargetLanguage target);

// Whether the caption has more non-empty lines than the source (more than one when the source has none).
bool addsLineBreaks(std::string_view source, std::string_view output);

// Whether the source names someone or something of the `names` list and the caption holds none of
// its English forms (for English captions).
bool dropsName(std::string_view caption, std::string_view source);

// The language heard in the line: detected in the source for "auto" and for Korean with an
// interpreter, otherwise the chosen From language.
SourceLanguage spokenLanguage(SourceLanguage from, std::string_view source);

// The line a chat-model caption was made for, as the leak checks see it.
struct LeakContext {
    std::string source;
    SourceLanguage from = SourceLanguage::autoDetect;
    TargetLanguage target = TargetLanguage::english;
    std::optional<std::string> previous;                 // the last context line, unless the interpreter spoke it
    std::vector<std::string> recentOutputs;              // the target's last captions
    std::vector<CaptionWords::CaptionPair> recentPairs;  // the target's last (source, caption) pairs
};

// The leak checks that fire on the caption, in the order of LeakCheck.
std::vector<LeakCheck> leakChecks(std::string_view caption, const LeakContext& line);

}  // namespace cantavo::CaptionChecks

namespace cantavo {
template <>
std::optional<CaptionChecks::LeakCheck> fromRaw<CaptionChecks::LeakCheck>(std::string_view raw);
template <>
std::optional<CaptionChecks::LeakNote::Kept> fromRaw<CaptionChecks::LeakNote::Kept>(std::string_view raw);
}  // namespace cantavo
