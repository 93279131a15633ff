#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/Error.h"
#include "engines/DecodeTimings.h"
#include "pipeline/recognition/CutPause.h"

namespace cantavo {

// A recorder of how long each step of the caption pipeline took and when each caption line
// appeared and was translated. A replay with its timing option makes one for each file and starts
// the pipeline's run with it (CaptionRun::timing); a run started without one records nothing.
//
// Wall-clock times ("wall") are seconds since 1 January 2001 00:00:00 UTC; audio times are seconds
// since the start of the run. Recording points run on the pipeline's recognition and translation
// queues; every record is read and written under the recorder's lock.
class CaptionTiming : public DecodeTimings {
public:
    // One utterance the line assembler cut and finalized.
    struct Utterance {
        double cut = 0;        // audio time of the cut
        double speechEnd = 0;  // the cut minus the pause that caused it
        std::int64_t pauseMs = 0;
        double seconds = 0;           // length of the utterance
        double cutWall = 0;           // when its finalization began
        std::int64_t decodeMs = 0;    // its recognition, 0 when not measured
        std::int64_t deferredMs = 0;  // deferred work finished for it later
        std::int64_t transcribes = 0;
        std::int64_t transcribeMs = 0;
        std::int64_t detects = 0;
        std::int64_t detectMs = 0;
        std::string rule{};  // the segmenter rule that made the cut

        // The record of an utterance finalized when `audioSamples` had been received, after
        // `windows` voice-detector windows and the cut's pause; the recorder's counters are filled
        // in when it is recorded.
        static Utterance at(std::int64_t audioSamples, int windows, const CutPause& cut, double cutWall,
                            std::int64_t decodeMs);
        bool operator==(const Utterance&) const = default;
    };

    // One decoded segment whose language the enhanced recognizer detected.
    using Detection = DecodeTimings::Detection;

    // One caption line shown, with the moments of its translation.
    struct Line {
        std::string id{};  // the line's UUID, upper-case
        double start = 0;
        double end = 0;
        std::optional<double> speechEnd{};
        std::optional<std::int64_t> recognitionMs{};
        double lineWall = 0;
        std::optional<double> queuedWall{};
        std::optional<double> beganWall{};
        std::optional<double> endedWall{};  // when its translation ended with a result
        bool translates = false;
        std::string text{};
        bool operator==(const Line&) const = default;
    };

    // Adds to the deferred milliseconds of the last recorded utterance, when there is one.
    void addDeferred(std::int64_t ms);

    // At the start of an utterance's finalization: its transcription and detection counters start at 0.
    void resetCounters();
    void countTranscription(double ms) override;
    void countDetection(double ms) override;
    // The enhanced recognizer's detections, numbered with the count of utterances recorded so far.
    void addDetection(Detection detection) override;
    // At the end of an utterance's finalization: appends it with the counters of its decode.
    void record(Utterance utterance);
    // A line shown, with no queued, began or ended time yet. Shown again, its entry is replaced.
    void lineShown(Line line);
    void lineQueued(const std::string& id, double wall);
    void translationBegan(const std::string& id, double wall);
    void translationEnded(const std::string& id, double wall);

    std::vector<Utterance> utterances() const;
    std::vector<Detection> detections() const;
    std::optional<Line> line(const std::string& id) const;

    // The report: one JSON object a line, {"utterance":{...}}, then {"detection":{...}}, then
    // {"line":{...}} in the order shown, each record with sorted keys and "/" not escaped, and a
    // final line feed. A number that is not finite is written as null, so every line stays JSON.
    std::string jsonLines() const;

    // A JSON object that is not a whole record: a key missing, or a value of the wrong type.
    class BadRecord : public Error {
    public:
        using Error::Error;
    };

    // Each record as JSON and back, by the same keys; an absent optional key gives no value. Reading
    // throws BadRecord.
    static nlohmann::json toJson(const Utterance& utterance);
    static nlohmann::json toJson(const Detection& detection);
    static nlohmann::json toJson(const Line& line);
    static Utterance utteranceFrom(const nlohmann::json& json);
    static Detection detectionFrom(const nlohmann::json& json);
    static Line lineFrom(const nlohmann::json& json);

private:
    void update(const std::string& id, std::optional<double> Line::*field, double wall);

    mutable std::mutex lock_;
    std::vector<Detection> detections_;
    std::vector<Utterance> utterances_;
    std::map<std::string, Line> lines_;
    std::vector<std::string> order_;
    std::int64_t transcribes_ = 0;
    double transcribeMs_ = 0;
    std::int64_t detects_ = 0;
    double detectMs_ = 0;
};

}  // namespace cantavo
