#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engines/EnhancedWhisperDecode.h"

namespace cantavo {

// Settings and pure steps of splitting an utterance of a Korean sermon with an English interpreter
// into per-language runs, so that Korean the whole-utterance decode lost can be decoded again in
// Korean. The recognizer drives the steps: wants, pieces, (its own detections), runs, ownText, and
// repeats on a Korean re-decoding.
struct LanguageSplit {
    // One stretch of the utterance, seconds from its start.
    struct Piece {
        float start = 0;
        float end = 0;
        std::string text;            // the text of its segment; empty for a gap
        std::optional<int> segment;  // the index of its segment; none for a gap
        std::string language;        // "ko", "en"; empty until detected
        float korean = 0;            // probability of Korean; 0 until detected
        bool operator==(const Piece&) const = default;
    };
    // Neighbouring pieces of one language.
    struct Run {
        float start = 0;
        float end = 0;
        std::optional<std::string> text;  // none when one of its segments reaches into another run
        std::string language;
        float korean = 0;  // the highest of its pieces
        bool operator==(const Run&) const = default;
    };

    bool everyMixedLine = false;  // "full": split every line with an English piece; "lost": only all-English lines
    float minUtterance = 0;       // seconds
    float minKorean = 0;          // lowest Korean probability for a Korean re-decoding to be taken
    float minLogprob = 0;         // lowest mean log-probability of that re-decoding
    std::optional<float> window;  // seconds of the equal windows long pieces are cut into

    bool operator==(const LanguageSplit&) const = default;

    // "full" or "lost", then comma-separated settings: "bar" (0.9 and -0.6), "bar<korean>/<logprob>",
    // "min<seconds>", "win<seconds>". None when the text is not of that form.
    static std::optional<LanguageSplit> parse(std::string_view text);

    // Whether an utterance whose decode gave `text` and whose audio lasts `seconds` is split.
    bool wants(std::string_view text, float seconds) const;
    // The pieces of an utterance of `length` seconds along its decoded segments.
    std::vector<Piece> pieces(const std::vector<EnhancedWhisperSegment>& segments, float length) const;
    // Neighbouring pieces of one language joined; `fallback` is the language when no piece has one.
    static std::vector<Run> runs(std::vector<Piece> pieces, const std::string& fallback);
    // The run's text when it already fits the run's language.
    static std::optional<std::string> ownText(const Run& run);
    // True when the Korean syllables of a text loop (a 3-syllable sequence 4 times in 12 or more).
    static bool repeats(std::string_view text);

    // True when the text holds a Hangul syllable (U+AC00 to U+D7A3).
    static bool hangul(std::string_view text);
    // True when the text holds an ASCII letter.
    static bool latin(std::string_view text);
    // The number of Hangul syllables of a text.
    static std::size_t hangulCount(std::string_view text);
};

}  // namespace cantavo
