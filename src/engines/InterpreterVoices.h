#pragma once
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engines/SpeakerJudge.h"

namespace cantavo {

// The speaker judge that learns the preacher's and the interpreter's voices from speaker
// embeddings of stretches whose language is known, and then tells whose voice a new stretch is.
// It groups the last 300 learned embeddings into two clusters by cosine similarity (ten k-means
// rounds after every learned stretch) and calls the cluster with the larger share of stretches in
// the interpreter's language the interpreter. It does not cut turns. Safe from any thread.
class InterpreterVoices : public SpeakerJudge {
public:
    using Voice = SpeakerJudge::Voice;
    using Embed = std::function<std::vector<float>(const std::vector<float>&)>;

    struct Counts {
        int learned = 0;
        int english = 0;   // learned stretches in the interpreter's language
        int empty = 0;     // stretches whose embedding was all zeros
        int preacher = 0;  // answers
        int interpreter = 0;
        int unsure = 0;
        int notReady = 0;                 // questions before the voices were fitted
        std::optional<float> separation;  // 1 - cosine of the centroids after the last fit
        bool operator==(const Counts&) const = default;
    };
    struct Centroids {
        std::vector<float> preacher;
        std::vector<float> interpreter;
        bool operator==(const Centroids&) const = default;
    };
    struct Stretch {
        std::vector<float> embedding;
        bool english = false;
    };

    static constexpr std::size_t kKept = 300;
    static constexpr int kRounds = 10;

    // `embed`: 16 kHz audio to a speaker embedding (all of one length).
    explicit InterpreterVoices(Embed embed);

    // Learns a stretch of at least 1 s, in the interpreter's language or not.
    void learn(const std::vector<float>& audio, bool english);
    // Whose voice a stretch of at least 1 s is; none when undecided or not ready.
    std::optional<Voice> voice(const std::vector<float>& audio);
    Counts counts() const;

    void heard(const std::vector<float>& samples) override;
    double position() const override;
    bool isReady() const override;
    void learn(double, double, const std::vector<float>& audio, bool interpreterLanguage) override {
        learn(audio, interpreterLanguage);
    }
    std::optional<Voice> voice(double, double, const std::vector<float>& audio) override { return voice(audio); }
    std::optional<std::vector<Segment>> turns(double, double) const override { return std::nullopt; }
    bool isClean(const Segment&) const override { return false; }
    std::optional<Voice> language(int) const override { return std::nullopt; }
    void record(int, bool) override {}
    std::string summary() const override;

    // Two voice centres from the stretches, or none when they cannot be told apart.
    static std::optional<Centroids> fit(const std::vector<Stretch>& stretches);
    // The element-wise sum scaled to unit length.
    static std::vector<float> mean(const std::vector<std::vector<float>>& vectors);
    // 0 for empty vectors, vectors of different lengths and vectors of length 0.
    static float cosine(const std::vector<float>& a, const std::vector<float>& b);

private:
    Embed embed_;
    mutable std::mutex lock_;
    mutable std::mutex positionLock_;
    long long heardSamples_ = 0;
    std::vector<Stretch> heard_;
    std::optional<Centroids> centroids_;
    Counts counts_;
};

}  // namespace cantavo
