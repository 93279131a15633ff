#pragma once
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engines/SpeakerJudge.h"

namespace cantavo {

class DiarizerModel;

// The speaker judge of one run over a streaming speaker diarizer: it turns the diarizer's speaker
// segments into speaker turns, speaker shares, preacher and interpreter roles (from how much each
// speaker spoke in the interpreter's language) and per-speaker language notes. Every time is judge
// time: samples heard divided by 16,000. Computations ignore the last 1.04 s heard, which the
// diarizer has not settled yet.
class SpeakerTimeline : public SpeakerJudge {
public:
    using Segment = SpeakerJudge::Segment;
    // Feeds audio to the run's diarizer session and answers its complete segment list so far.
    using Push = std::function<std::vector<Segment>(const std::vector<float>&)>;
    // Makes a fresh timeline for each run.
    using Maker = std::function<std::shared_ptr<SpeakerTimeline>()>;

    static constexpr double kUnsettledSeconds = 1.04;

    explicit SpeakerTimeline(Push push);

    // A maker over a loaded diarizer: each timeline opens a new streaming session on it. A failed
    // push answers no segments.
    static Maker sessions(std::shared_ptr<DiarizerModel> diarizer);

    void heard(const std::vector<float>& samples) override;
    double position() const override;
    bool isReady() const override;
    void learn(double from, double to, const std::vector<float>& audio, bool interpreterLanguage) override;
    std::optional<Voice> voice(double from, double to, const std::vector<float>& audio) override;
    std::optional<std::vector<Segment>> turns(double from, double to) const override;
    bool isClean(const Segment& turn) const override;
    std::optional<Voice> language(int speaker) const override;
    void record(int speaker, bool korean) override;
    std::string summary() const override;

    // The pure steps.
    struct Roles {
        int interpreter = 0;
        int preacher = 0;
        bool operator==(const Roles&) const = default;
    };
    static std::optional<Roles> roles(const std::map<int, double>& spoken, const std::map<int, double>& english);
    static std::optional<Voice> decide(const std::map<int, double>& shares, double length, const Roles& roles);
    static std::optional<std::vector<Segment>> turns(std::vector<Segment> segments, double from, double to,
                                                     double confirmedUntil);
    static bool isClean(const Segment& turn, const std::vector<Segment>& segments, double confirmedUntil);
    static std::optional<Voice> language(const std::vector<bool>& notes);

private:
    struct Counts {
        int preacher = 0;
        int interpreter = 0;
        int unsure = 0;
        int notReady = 0;
    };

    double settledLocked() const;
    std::map<int, double> shares(double from, double to) const;
    std::optional<Roles> currentRoles() const;

    Push push_;
    mutable std::mutex lock_;
    long long samples_ = 0;
    std::vector<Segment> segments_;
    std::map<int, double> spoken_;
    std::map<int, double> english_;
    Counts counts_;
    std::map<int, std::vector<bool>> recent_;
};

}  // namespace cantavo
