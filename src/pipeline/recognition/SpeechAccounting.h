#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "language/Languages.h"

namespace cantavo {

// How many seconds of speech the voice detector found, per minute of audio and per run, and what
// became of them: the speaker's lines, interpreter lines, or no line at all. The line assembler
// adds every utterance when it logs it, logs a minute's tally when the next minute begins, and
// logs the last minute and the run's tally when it stops.
struct SpeechAccounting {
    // What the log calls the speaker's lines and the language of the interpreter's whole utterances
    // in a run: Korean and English where Korean is preached, English and Korean where English is,
    // "speaker" where the language is detected line by line.
    struct Names {
        std::string_view speaker;
        std::string_view interpreter;
        bool operator==(const Names&) const = default;
    };
    static Names namesFor(SourceLanguage source);

    struct Tally {
        int utterances = 0;
        double heard = 0;         // seconds of speech
        double korean = 0;        // that became the speaker's lines
        double interpreter = 0;   // that became interpreter lines
        double wholeEnglish = 0;  // of utterances with interpreter lines and no line of the speaker
        double none = 0;          // of utterances that gave no line

        // "2.0 s speech in 1 utterance: Korean 0.0 s, interpreter 0.0 s (0.0 s whole-English
        // utterances), no line 2.0 s" in a run whose speaker speaks Korean; the names follow the
        // run's From language.
        std::string summary(SourceLanguage source) const;
        bool operator==(const Tally&) const = default;
    };
    // A finished minute: its index (from 0) and its tally.
    struct Minute {
        int index = 0;
        Tally tally;
        bool operator==(const Minute&) const = default;
    };
    // What a stop hands back: the open minute and the run's tally, each when it counted an utterance.
    struct Finish {
        std::optional<Minute> minute;
        std::optional<Tally> session;
        bool operator==(const Finish&) const = default;
    };

    Tally minute;
    Tally session;
    int minuteIndex = 0;

    // Counts one utterance of `speech` seconds that published speaker and interpreter characters;
    // `koreanShare` splits the speech of an utterance that gave both (1 without a decode report);
    // `minuteNow` is the minute of audio reached. Gives the finished minute when this utterance opens
    // a new minute and the finished one counted an utterance.
    std::optional<Minute> add(double speech, int koreanCharacters, int interpreterCharacters, double koreanShare,
                              int minuteNow);
    // At stop: the open minute and the run's tally, when they counted an utterance; the minute's
    // tally starts again from zero.
    Finish finish();

    bool operator==(const SpeechAccounting&) const = default;
};

}  // namespace cantavo
