#pragma once
// The streaming recognizer on Linux: PocketSphinx with its US English model (the packages
// libpocketsphinx3 and pocketsphinx-en-us). It recognizes English only; "auto" and "en-US"
// sessions are English, and a Korean session fails naming the missing engine.
//
// Boosted phrases: a phrase whose words are all in the pronouncing dictionary becomes one more
// word of the decoder, pronounced as its words one after another, with a unigram weight of
// contextScore * e^(boost * depthScaling * words) over the uniform distribution, so longer
// phrases weigh more. The decoder then writes the phrase as spelled in the vocabulary. A phrase
// with a word the dictionary lacks (or with letters other than English ones) is left out:
// PocketSphinx cannot pronounce it.
#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/Error.h"
#include "platform/speech/SpeechRuntime.h"

namespace cantavo {

// A session in a language this computer has no recognizer for.
class LanguageNotRecognized : public Error {
public:
    explicit LanguageNotRecognized(std::string language);
    const std::string& language() const { return language_; }

private:
    std::string language_;
};

class PocketSphinxRecognizer : public StreamingRecognizerModel {
public:
    // Where pocketsphinx-en-us installs its model.
    static std::filesystem::path installedModel();

    // Loads the model folder (acoustic model "en-us", language model "en-us.lm.bin", dictionary
    // "cmudict-en-us.dict"); throws Error naming what is missing or unreadable.
    explicit PocketSphinxRecognizer(const std::filesystem::path& folder);
    ~PocketSphinxRecognizer() override;

    std::unique_ptr<StreamingSession> makeSession(const std::string& language,
                                                  const std::optional<WordBoosting>& boosting) override;
    // English only ("en-US", and "auto" as English): any other language throws LanguageNotRecognized.
    void requireLanguage(const std::string& language) const override;

    // The phrases of the last session's boosting that the decoder could not take.
    std::vector<std::string> phrasesLeftOut() const;

    // The decoders held, in sessions or idle: each holds a copy of the whole model (about 75 MiB).
    // The decoder made at load to check the model serves the first session; a session's decoder
    // goes back when its utterance ends; a session of another vocabulary lets the idle one go
    // before the model loads again. So a recognizer used one session at a time holds one.
    std::size_t decoders() const;

    struct Decoders;

private:
    std::shared_ptr<Decoders> decoders_;
};

}  // namespace cantavo
