#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "language/Languages.h"
#include "pipeline/PipelineEvents.h"

namespace cantavo {

class CaptionTiming;
class LanguagePack;
class SoundMinuteLog;

// A run of the recognition stage as the line assembler's parts share it: the run's languages, its
// clock in samples, where the line and the utterance being recognised began, what the last decode
// said, what the utterance became, and the events collected for the assembler's caller in the
// order they arose. The parts read and write it on the assembler's queue, inside its calls.
struct RecognitionRun {
    using Event = RecognitionEvents::Event;

    static constexpr double kSampleRate = 16'000;

    // The utterance being recognised: from the open of its session to its cut.
    struct Utterance {
        int speechWindows = 0;                    // windows whose speech probability reached the threshold
        int windows = 0;                          // all windows examined since its session opened
        std::optional<std::int64_t> startSample;  // the first sample of the window its speech started in
        std::vector<float> audio;                 // its newest audio (LineAssemblerConstants)
        std::string lastPartial;                  // the last partial text its session gave

        // A new utterance: nothing counted, heard, decoded or kept (the audio keeps its capacity).
        void begin();
        // Keeps a piece of its audio, dropping the oldest beyond the newest 15 s.
        void keep(std::span<const float> piece);
        // At least one window of it was speech.
        bool heardSpeech() const { return speechWindows >= 1; }
    };

    // What the utterance being finalized became, for its log line.
    struct Filed {
        int koreanChars = 0;              // committed as the preacher's line, published or held
        int interpreterChars = 0;         // noted as the interpreter's
        bool held = false;                // a line of it was held to join the next one
        std::optional<std::string> none;  // why it gave no line
    };

    bool running = false;
    SourceLanguage source = SourceLanguage::autoDetect;
    TargetLanguage target = TargetLanguage::english;  // the caption language chosen for the run
    std::shared_ptr<const LanguagePack> pack;         // the run's, which the corrector also holds
    std::shared_ptr<CaptionTiming> timing;            // where the run is timed; none: not timed
    std::shared_ptr<SoundMinuteLog> minutes;          // where the run's minutes are counted; none: not counted
    std::int64_t audioSamples = 0;                    // samples pushed since the start of the run
    std::optional<std::int64_t> cutSample;            // while an utterance cut inside a chunk is finalized
    std::optional<std::int64_t> lineStartSample;      // the first sample of the line being recognised
    Utterance utterance;
    std::optional<std::int64_t> lastRecognitionMs;  // how long the last utterance's finalization took
    std::optional<std::string> decodedLanguage;     // the language the last decode reported
    std::optional<double> lastSpeechEnd;            // seconds at which the last utterance's speech ended
    Filed filed;
    std::vector<Event> events;

    void emit(Event event) { events.push_back(std::move(event)); }
    // The run's clock: where the utterance being finalized was cut, else all audio pushed.
    std::int64_t position() const { return cutSample.value_or(audioSamples); }
    double seconds() const { return static_cast<double>(position()) / kSampleRate; }
    // Where a line ending at `end` seconds starts: the line's first sample when known, else two
    // seconds before its end.
    double lineStart(double end) const;
    // The run's language for the log and the capture files: "auto", "ko" or "en-US".
    std::string languageLabel() const;
};

}  // namespace cantavo
