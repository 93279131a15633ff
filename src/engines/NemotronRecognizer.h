#pragma once
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engines/Recognizer.h"

namespace cantavo {

class StreamingRecognizerModel;
class StreamingSession;
struct WordBoosting;

// The standard speech engine: a streaming recognizer whose partial text grows while the
// utterance is spoken. The recognition terms are boosted phrases.
struct NemotronRecognizer : Recognizer {
    static constexpr float kPhraseBoost = 0.75f;
    static constexpr float kContextScore = 1.0f;
    static constexpr float kDepthScaling = 2.0f;

    explicit NemotronRecognizer(std::shared_ptr<StreamingRecognizerModel> model) : model(std::move(model)) {}

    // One streaming session of the model; the model's session keeps every decoder state.
    class NemotronSession : public PlainRecognizerSession {
    public:
        explicit NemotronSession(std::unique_ptr<StreamingSession> session);
        ~NemotronSession() override;
        std::optional<std::string> push(const std::vector<float>& samples) override;
        std::optional<std::string> finalize() override;

    private:
        std::unique_ptr<StreamingSession> session;
    };

    // Every term a phrase with the same boost; none for an empty vocabulary.
    static std::optional<WordBoosting> boosting(const std::vector<std::string>& vocabulary);

    std::unique_ptr<RecognizerSession> openSession(const std::string& language,
                                                   const std::vector<std::string>& vocabulary) override;
    bool streamsPartials() const override { return true; }
    void beginRun(const Run&) override {}
    // The model answers for each language spoken in the source's recordings.
    void requireHearing(SourceLanguage source) const override;

    std::shared_ptr<StreamingRecognizerModel> model;
};

}  // namespace cantavo
