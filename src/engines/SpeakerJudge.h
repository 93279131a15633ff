#pragma once
#include <optional>
#include <string>
#include <vector>

namespace cantavo {

// Tells the preacher and the interpreter of an interpreted sermon apart, for the enhanced
// recognizer. A judge hears the run's audio as it arrives and counts judge time: seconds of audio
// since the run began. Implementations guard their own state; no operation fails.
class SpeakerJudge {
public:
    enum class Voice { preacher, interpreter };

    // One speaker turn: judge seconds and the diarizer's speaker number.
    struct Segment {
        double start = 0;
        double end = 0;
        int speaker = 0;
        bool operator==(const Segment&) const = default;
    };

    virtual ~SpeakerJudge() = default;

    virtual void heard(const std::vector<float>& samples) = 0;
    virtual double position() const = 0;
    // True once it can tell the voices apart.
    virtual bool isReady() const = 0;
    // Learns a stretch between two judge times, in the interpreter's language or not.
    virtual void learn(double from, double to, const std::vector<float>& audio, bool interpreterLanguage) = 0;
    // Whose voice a stretch is; none when undecided.
    virtual std::optional<Voice> voice(double from, double to, const std::vector<float>& audio) = 0;
    // The speaker turns of a stretch; none when the judge does not cut turns.
    virtual std::optional<std::vector<Segment>> turns(double from, double to) const = 0;
    // True when the turn holds one speaker only.
    virtual bool isClean(const Segment& turn) const = 0;
    // The voice assigned to a speaker number; none when undecided.
    virtual std::optional<Voice> language(int speaker) const = 0;
    // Notes that a clean turn of the speaker was, or was not, Korean.
    virtual void record(int speaker, bool korean) = 0;
    // One line for the run's log.
    virtual std::string summary() const = 0;
};

}  // namespace cantavo
