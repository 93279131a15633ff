#pragma once
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "language/Languages.h"

namespace cantavo {

struct DecodeReport;
class DecodeTimings;
class LanguageIdentification;
class LanguagePack;

// The recognition of one utterance (plus, for an interpreter session, its deferred tail). A
// session is fed with push, asked for the text with finalize, and then dropped; it is used from
// one queue, one call at a time.
class RecognizerSession {
public:
    virtual ~RecognizerSession() = default;

    // Takes the next block of 16 kHz samples; answers the partial text so far, or none when the
    // recognizer does not stream (or this block moved nothing on). Throws Error.
    virtual std::optional<std::string> push(const std::vector<float>& samples) = 0;
    // The utterance has ended: its text, or none when nothing usable was recognized. Throws Error.
    virtual std::optional<std::string> finalize() = 0;
    // Details of the decode behind the last finalize; null when the recognizer gives none.
    virtual const DecodeReport* report() const = 0;
    // The spoken-language detection gathered during the last finalize, when the session checks
    // the chosen From language.
    virtual std::shared_ptr<LanguageIdentification> identification() const = 0;
    // True when the last finalize left a tail of the audio to be decoded later as English.
    virtual bool hasDeferred() const = 0;
    // Decodes the deferred tail now, as English, and clears it. Throws Error.
    virtual std::optional<std::string> finishDeferred() = 0;
    // What the recognizer had for the deferred tail when it deferred it.
    virtual std::optional<std::string> deferredFallback() const = 0;
};

// The adapter of one speech engine: it opens a session per utterance. Copies share the loaded
// model. Every call comes from the recognition queue.
class Recognizer {
public:
    virtual ~Recognizer() = default;

    // A session in one spoken language: `language` is the raw value of a SourceLanguage ("auto",
    // "en-US" or "ko"); `vocabulary` the recognition terms. Throws Error.
    virtual std::unique_ptr<RecognizerSession> openSession(const std::string& language,
                                                           const std::vector<std::string>& vocabulary) = 0;
    // A session for a Korean sermon with an English interpreter; by default an "auto" session.
    virtual std::unique_ptr<RecognizerSession> openInterpreterSession(const std::vector<std::string>& vocabulary);
    // A session for an English sermon with a Korean interpreter; by default an "en-US" session.
    virtual std::unique_ptr<RecognizerSession> openEnglishInterpreterSession(
        const std::vector<std::string>& vocabulary);
    // True when push answers growing partial text while the utterance runs.
    virtual bool streamsPartials() const = 0;
    // What a captioning run tells its recognizer when it starts.
    struct Run {
        SourceLanguage source = SourceLanguage::autoDetect;
        // The run's language pack: a term its vocabulary holds is no sermon term. None: the empty pack.
        std::shared_ptr<const LanguagePack> pack;
        // Where the sessions opened for the run report the cost of their model calls; none: not timed.
        std::shared_ptr<DecodeTimings> timings;
    };
    // Called once when a captioning run starts; the sessions opened from then on belong to the run.
    virtual void beginRun(const Run& run) = 0;

    // Throws the engine's own error when it cannot recognize a language spoken in sessions of
    // `source`, and opens nothing. It reads only what the model was loaded with, so any thread may
    // ask. By default every language is heard.
    virtual void requireHearing(SourceLanguage source) const;
    // The languages ("auto", "en-US", "ko") of the voices in recordings of a source: the
    // preacher's, then the interpreter's.
    static std::vector<std::string> spokenLanguages(SourceLanguage source);
};

// The answers of a session that has no report, no identification and no deferred tail.
class PlainRecognizerSession : public RecognizerSession {
public:
    const DecodeReport* report() const override { return nullptr; }
    std::shared_ptr<LanguageIdentification> identification() const override { return nullptr; }
    bool hasDeferred() const override { return false; }
    std::optional<std::string> finishDeferred() override { return std::nullopt; }
    std::optional<std::string> deferredFallback() const override { return std::nullopt; }
};

}  // namespace cantavo
