#pragma once
#include <optional>
#include <string>
#include <vector>

namespace cantavo {

// What one decode of an utterance by the enhanced Whisper recognizer found: the language it decoded
// in, how many segments and which stretch of the utterance they cover, its log probability, and the
// language checks the recognizer made on parts of the utterance. The line assembler writes its
// summary into the utterance's log line.
struct DecodeReport {
    // The language check of one segment.
    struct Detected {
        std::string language;
        float korean = 0;   // probability of Korean
        float english = 0;  // probability of English
        bool operator==(const Detected&) const = default;
    };
    // The language check of the utterance's opening seconds.
    struct Head {
        float seconds = 0;
        float korean = 0;
        float english = 0;
        bool kept = false;  // the opening was kept as Korean
        bool operator==(const Head&) const = default;
    };

    std::string language;  // "ko", "en"; may be empty
    int segments = 0;
    float covered = 0;  // seconds covered by segments (a segment running backwards adds 0)
    float first = 0;    // start of the first segment, seconds into the utterance
    float last = 0;     // end of the last segment
    float logprob = 0;
    std::vector<Detected> detected;
    std::optional<float> englishFrom;  // where the interpreter's English began in a Korean line
    std::optional<Head> head;
    std::optional<float> overran;  // a retry ran past the audio to here and the greedy decode was kept

    DecodeReport() = default;
    // From the decode's language code, its segments (anything with `start` and `end` in seconds)
    // and its log probability; the recognizer fills the other fields as it makes its checks.
    template <class Segments>
    DecodeReport(std::string language, const Segments& segments, float logprob)
        : language(std::move(language)), logprob(logprob) {
        for (const auto& segment : segments) addSegment(segment.start, segment.end);
    }

    // "decoded ko, 2 segments 0.0–3.1 s (3.0 s), logprob -0.42", then the retry, the checks from the
    // end, the opening check and where English began, when present.
    std::string summary() const;
    // The share of the utterance's speech that counts as Korean: where English began over the end of
    // the last segment, 0 to 1; 1 when English did not begin or nothing was decoded.
    double koreanShare() const;

    bool operator==(const DecodeReport&) const = default;

private:
    void addSegment(float start, float end);
};

}  // namespace cantavo
