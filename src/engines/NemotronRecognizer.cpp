/*
 * Adapts a streaming speech model to the recognizer interface: openSession turns the vocabulary
 * into boosted phrases for a model session, and the wrapper reduces each list of results from that
 * session to a single text.
 */
#include "engines/NemotronRecognizer.h"

#include "platform/speech/SpeechRuntime.h"

namespace cantavo {

NemotronRecognizer::NemotronSession::NemotronSession(std::unique_ptr<StreamingSession> session)
    : session(std::move(session)) {}

// Defined here because the header only forward-declares StreamingSession, and destroying the
// unique_ptr needs the complete type.
NemotronRecognizer::NemotronSession::~NemotronSession() = default;

std::optional<std::string> NemotronRecognizer::NemotronSession::push(const std::vector<float>& samples) {
    auto partials = session->push(samples);
    if (partials.empty()) return std::nullopt;
    return partials.back().text;
}

std::optional<std::string> NemotronRecognizer::NemotronSession::finalize() {
    auto results = session->finish();
    // Searches from the back, so the latest final result wins even when a partial follows it:
    // final "a", final "b", partial "c" gives "b". Without a final result, the last partial stands
    // in.
    for (auto it = results.rbegin(); it != results.rend(); ++it) {
        if (it->isFinal) return it->text;
    }
    if (results.empty()) return std::nullopt;
    return results.back().text;
}

std::optional<WordBoosting> NemotronRecognizer::boosting(const std::vector<std::string>& vocabulary) {
    if (vocabulary.empty()) return std::nullopt;
    WordBoosting boosting;
    boosting.contextScore = kContextScore;
    boosting.depthScaling = kDepthScaling;
    for (const auto& term : vocabulary) boosting.phrases.push_back({term, kPhraseBoost});
    return boosting;
}

void NemotronRecognizer::requireHearing(SourceLanguage source) const {
    for (const auto& language : spokenLanguages(source)) model->requireLanguage(language);
}

std::unique_ptr<RecognizerSession> NemotronRecognizer::openSession(const std::string& language,
                                                                   const std::vector<std::string>& vocabulary) {
    return std::make_unique<NemotronSession>(model->makeSession(language, boosting(vocabulary)));
}

}  // namespace cantavo
