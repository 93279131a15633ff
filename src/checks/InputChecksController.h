#pragma once
// What the input alarm watch and the idle-stop watch need of the session controller: which input
// is chosen, whether a session or Check Sound runs, its sound check, what counts as a new line or an
// operator's change, and the Start/Stop action. The session controller implements it; tests give a
// fake. Every member runs on the main executor.
#include <cstddef>
#include <optional>
#include <string>
#include <utility>

#include "audio/InputChoice.h"
#include "audio/InputMode.h"

namespace cantavo {

class SoundCheck;

class InputChecksController {
public:
    // A lyric line of worship mode: its song and line, counted from 0.
    using LyricPosition = std::pair<int, int>;
    // A lyric pair's Korean and English texts.
    using LyricTexts = std::pair<std::optional<std::string>, std::optional<std::string>>;

    // A change of any of these is a new line for the idle stop.
    struct LineMark {
        std::size_t captionLines = 0;  // the transcript's caption lines
        std::string partialText;
        std::optional<LyricPosition> heardLyric;
        std::optional<LyricPosition> shownLyric;
        std::optional<LyricTexts> unlistedLyric;  // heard, but not in the plan
        bool operator==(const LineMark&) const = default;
    };

    // A change of any of these is the operator's doing. Worship mode's choices and the chosen
    // engine and languages are their raw values.
    struct OperatorMark {
        bool worshipOn = false;
        bool worshipStarting = false;
        bool worshipHeld = false;
        bool operatorBlank = false;
        std::optional<std::string> cueBlank;
        std::optional<int> focusSong;
        std::string listening;
        std::string layout;
        std::string style;
        double lyricSize = 0;
        float inputGainDb = 0;
        InputChoice inputChoice = InputChoice::input(0);
        std::optional<std::string> inputDeviceUID;
        std::string translationEngine;
        std::string sourceLanguage;
        std::string targetLanguage;
        bool operator==(const OperatorMark&) const = default;
    };

    virtual ~InputChecksController() = default;

    virtual InputMode inputMode() const = 0;
    // A captioning session runs.
    virtual bool isRunning() const = 0;
    // Check Sound listens to the input without captions.
    virtual bool isMonitoring() const = 0;
    // The application was asked to quit.
    virtual bool isQuitting() const = 0;
    // The controller's one sound check, reset at each start of a session or Check Sound, with the
    // input's format code and device name set then.
    virtual SoundCheck& soundCheck() = 0;
    // The chosen device's identifier; none for the system's default input.
    virtual std::optional<std::string> inputDeviceUID() const = 0;
    // The captions input gain in dB.
    virtual float inputGainDb() const = 0;
    virtual LineMark lineMark() const = 0;
    virtual OperatorMark operatorMark() const = 0;
    // Start/Stop: stops the session when one runs, else starts one.
    virtual void toggle() = 0;
};

}  // namespace cantavo
