#include "platform/speech/PocketSphinxRecognizer.h"

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <map>
#include <mutex>

#include <pocketsphinx.h>
#include <ps_search.h>
#include <sphinxbase/ngram_model.h>

namespace cantavo {
namespace {

namespace fs = std::filesystem;

// A decoder holds its own copy of the acoustic model, the dictionary and the language model (about
// 85 MiB): one is kept between sessions, and a decoder of another vocabulary replaces it.
constexpr std::size_t kIdleDecoders = 1;
constexpr const char* kPhraseWordPrefix = "cantavo_phrase_";
// The decoder's one search: the language model, under a name of our own.
constexpr const char* kSearch = "language-model";

// The files PocketSphinx reads; a missing one would end the process inside the library.
const char* const kModelFiles[] = {
    "en-us/mdef",        "en-us/means",     "en-us/variances", "en-us/transition_matrices", "en-us/sendump",
    "en-us/feat.params", "en-us/noisedict", "en-us.lm.bin",    "cmudict-en-us.dict",
};

void requireModelFiles(const fs::path& folder) {
    for (const char* file : kModelFiles) {
        std::error_code error;
        if (!fs::is_regular_file(folder / file, error))
            throw Error("The speech recognition model is incomplete: " + (folder / file).string() +
                        " is missing (it comes with the package pocketsphinx-en-us).");
    }
}

struct Decoder {
    // The recognizer's count of its decoders, which outlives them.
    std::atomic<std::size_t>& count;
    cmd_ln_t* config = nullptr;
    ps_decoder_t* ps = nullptr;
    std::optional<WordBoosting> boosting;
    // Whether an utterance ever started: the decoder adapts its channel normalisation from
    // utterance to utterance, so only one that never heard anything is as good as a new one.
    bool heard = false;
    std::map<std::string, std::string> phrases;  // decoder word -> the phrase as spelled
    std::vector<std::string> leftOut;

    explicit Decoder(std::atomic<std::size_t>& count) : count(count) { ++count; }
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;
    ~Decoder() {
        if (ps) ps_free(ps);
        if (config) cmd_ln_free_r(config);
        --count;
    }

    // The hypothesis so far, with phrase words written as their phrases.
    std::string hypothesis() const {
        int32 score = 0;
        const char* hyp = ps_get_hyp(ps, &score);
        if (!hyp) return {};
        std::string text;
        std::string_view rest(hyp);
        while (!rest.empty()) {
            std::size_t space = rest.find(' ');
            std::string word(rest.substr(0, space));
            rest = space == std::string_view::npos ? std::string_view() : rest.substr(space + 1);
            if (word.empty()) continue;
            auto phrase = phrases.find(word);
            if (!text.empty()) text += ' ';
            text += phrase == phrases.end() ? word : phrase->second;
        }
        return text;
    }
};

// The phrase's words in lower case, or none when one has a character PocketSphinx cannot spell.
std::optional<std::vector<std::string>> phraseWords(const std::string& phrase) {
    std::vector<std::string> words;
    std::string word;
    for (char c : phrase + ' ') {
        if (c == ' ' || c == '\t') {
            if (!word.empty()) words.push_back(std::move(word));
            word.clear();
        } else if ((c >= 'a' && c <= 'z') || c == '\'') {
            word += c;
        } else if (c >= 'A' && c <= 'Z') {
            word += static_cast<char>(c - 'A' + 'a');
        } else {
            return std::nullopt;
        }
    }
    if (words.empty()) return std::nullopt;
    return words;
}

std::optional<std::string> pronunciation(ps_decoder_t* ps, const std::vector<std::string>& words) {
    std::string phones;
    for (const auto& word : words) {
        char* found = ps_lookup_word(ps, word.c_str());
        if (!found) return std::nullopt;
        if (!phones.empty()) phones += ' ';
        phones += found;
        std::free(found);
    }
    return phones;
}

void applyBoosting(Decoder& decoder, const WordBoosting& boosting) {
    struct Accepted {
        std::string word, phones;
        double weight;
    };
    std::vector<Accepted> accepted;
    for (const auto& phrase : boosting.phrases) {
        auto words = phraseWords(phrase.text);
        auto phones = words ? pronunciation(decoder.ps, *words) : std::nullopt;
        if (!phones) {
            decoder.leftOut.push_back(phrase.text);
            continue;
        }
        std::string word = kPhraseWordPrefix + std::to_string(accepted.size());
        double weight = boosting.contextScore * std::exp(static_cast<double>(phrase.boost) * boosting.depthScaling *
                                                         static_cast<double>(words->size()));
        decoder.phrases[word] = phrase.text;
        accepted.push_back({std::move(word), std::move(*phones), weight});
    }
    if (accepted.empty()) return;
    ngram_model_t* lm = ps_get_lm(decoder.ps, kSearch);
    for (std::size_t i = 0; i < accepted.size(); ++i) {
        const auto& a = accepted[i];
        if (lm) ngram_model_add_word(lm, a.word.c_str(), static_cast<float32>(a.weight));
        // The search is rebuilt once, with the last word.
        if (ps_add_word(decoder.ps, a.word.c_str(), a.phones.c_str(), i + 1 == accepted.size()) < 0) {
            decoder.leftOut.push_back(decoder.phrases[a.word]);
            decoder.phrases.erase(a.word);
        }
    }
}

// A decoder that never heard anything, made without boosting, takes a session's boosting as if it
// had been made with it: the words are added to the same model in the same order.
void boost(Decoder& decoder, const std::optional<WordBoosting>& boosting) {
    decoder.boosting = boosting;
    if (boosting) applyBoosting(decoder, *boosting);
}

std::unique_ptr<Decoder> makeDecoder(const fs::path& folder, const std::optional<WordBoosting>& boosting,
                                     std::atomic<std::size_t>& count) {
    requireModelFiles(folder);
    auto decoder = std::make_unique<Decoder>(count);
    decoder->config = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", (folder / "en-us").c_str(), "-dict",
                                  (folder / "cmudict-en-us.dict").c_str(), "-logfn", "/dev/null", nullptr);
    if (!decoder->config) throw Error("The speech recognition engine could not be set up.");
    decoder->ps = ps_init(decoder->config);
    if (!decoder->ps || ps_set_lm_file(decoder->ps, kSearch, (folder / "en-us.lm.bin").c_str()) < 0 ||
        ps_set_search(decoder->ps, kSearch) < 0)
        throw Error("The speech recognition model in " + folder.string() + " could not be loaded.");
    boost(*decoder, boosting);
    return decoder;
}

}  // namespace

struct PocketSphinxRecognizer::Decoders {
    fs::path folder;
    std::atomic<std::size_t> count{0};
    mutable std::mutex lock;
    std::vector<std::unique_ptr<Decoder>> idle;  // the most recently used last
    std::vector<std::string> leftOut;

    // An idle decoder of the same boosting, else one that never heard anything and has none, given
    // this boosting; only when neither is idle is the model loaded again, after the idle decoders
    // are let go, so that the process holds one copy of the model at a time.
    std::unique_ptr<Decoder> take(const std::optional<WordBoosting>& boosting) {
        std::unique_ptr<Decoder> decoder;
        std::vector<std::unique_ptr<Decoder>> dropped;
        {
            std::lock_guard guard(lock);
            auto it = std::find_if(idle.rbegin(), idle.rend(), [&](const auto& d) { return d->boosting == boosting; });
            if (it == idle.rend())
                it = std::find_if(idle.rbegin(), idle.rend(), [](const auto& d) { return !d->heard && !d->boosting; });
            if (it != idle.rend()) {
                decoder = std::move(*it);
                idle.erase(std::next(it).base());
            } else {
                dropped = std::move(idle);
                idle.clear();
            }
        }
        dropped.clear();
        if (!decoder) {
            decoder = makeDecoder(folder, boosting, count);
        } else if (decoder->boosting != boosting) {
            boost(*decoder, boosting);
            // The decoder's search is built anew for the added words; the old one's memory is
            // free in the heap of the thread that loaded the model, which this one does not
            // allocate from: it goes back to the system rather than staying resident.
            ::malloc_trim(0);
        }
        std::lock_guard guard(lock);
        leftOut = decoder->leftOut;
        return decoder;
    }

    void give(std::unique_ptr<Decoder> decoder) {
        std::unique_ptr<Decoder> dropped;
        std::lock_guard guard(lock);
        idle.push_back(std::move(decoder));
        if (idle.size() > kIdleDecoders) {
            dropped = std::move(idle.front());
            idle.erase(idle.begin());
        }
    }
};

namespace {

class PocketSphinxSession : public StreamingSession {
public:
    PocketSphinxSession(std::shared_ptr<PocketSphinxRecognizer::Decoders> decoders, std::unique_ptr<Decoder> decoder)
        : decoders_(std::move(decoders)), decoder_(std::move(decoder)) {}
    ~PocketSphinxSession() override {
        if (!decoder_) return;
        if (started_) ps_end_utt(decoder_->ps);
        decoders_->give(std::move(decoder_));
    }

    std::vector<PartialTranscript> push(std::span<const float> samples) override {
        if (!decoder_) throw Error("The speech recognition session has already finished.");
        // The utterance starts with its first audio: a session that hears nothing (the check that
        // a language is recognized) leaves its decoder as new.
        if (!started_) {
            if (ps_start_utt(decoder_->ps) < 0)
                throw Error("The speech recognition engine could not start an utterance.");
            started_ = true;
            decoder_->heard = true;
        }
        buffer_.resize(samples.size());
        for (std::size_t i = 0; i < samples.size(); ++i) {
            float scaled = std::clamp(samples[i], -1.0f, 1.0f) * 32767.0f;
            buffer_[i] = static_cast<int16>(std::lround(scaled));
        }
        if (ps_process_raw(decoder_->ps, buffer_.data(), buffer_.size(), FALSE, FALSE) < 0)
            throw Error("The speech recognition engine could not process the audio.");
        std::string text = decoder_->hypothesis();
        if (text.empty() || text == last_) return {};
        last_ = text;
        return {{text, false}};
    }

    // The decoder goes back as soon as the utterance ends, so that a retry of the same audio uses
    // it rather than loading the model again; one whose utterance failed to end is not used again.
    std::vector<PartialTranscript> finish() override {
        if (!decoder_) return {};
        std::unique_ptr<Decoder> decoder = std::move(decoder_);
        if (!started_) {
            decoders_->give(std::move(decoder));
            return {};
        }
        if (ps_end_utt(decoder->ps) < 0) throw Error("The speech recognition engine could not finish the utterance.");
        std::string text = decoder->hypothesis();
        decoders_->give(std::move(decoder));
        if (text.empty()) return {};
        return {{text, true}};
    }

private:
    std::shared_ptr<PocketSphinxRecognizer::Decoders> decoders_;
    std::unique_ptr<Decoder> decoder_;
    std::vector<int16> buffer_;
    std::string last_;
    bool started_ = false;
};

}  // namespace

LanguageNotRecognized::LanguageNotRecognized(std::string language)
    : Error(language == "ko" ? "Korean speech cannot be recognized on this computer: no Korean speech recognition "
                               "engine is installed (the engine here recognizes English only)."
                             : "Speech in \"" + language +
                                   "\" cannot be recognized on this computer: the speech recognition engine here "
                                   "recognizes English only."),
      language_(std::move(language)) {}

fs::path PocketSphinxRecognizer::installedModel() { return "/usr/share/pocketsphinx/model/en-us"; }

PocketSphinxRecognizer::PocketSphinxRecognizer(const fs::path& folder) : decoders_(std::make_shared<Decoders>()) {
    decoders_->folder = folder;
    // The first decoder is made now, so that a broken model fails the load rather than a session.
    decoders_->give(makeDecoder(folder, std::nullopt, decoders_->count));
}

PocketSphinxRecognizer::~PocketSphinxRecognizer() = default;

std::unique_ptr<StreamingSession> PocketSphinxRecognizer::makeSession(const std::string& language,
                                                                      const std::optional<WordBoosting>& boosting) {
    if (language != "auto" && language != "en-US") throw LanguageNotRecognized(language);
    return std::make_unique<PocketSphinxSession>(decoders_, decoders_->take(boosting));
}

std::size_t PocketSphinxRecognizer::decoders() const { return decoders_->count; }

std::vector<std::string> PocketSphinxRecognizer::phrasesLeftOut() const {
    std::lock_guard guard(decoders_->lock);
    return decoders_->leftOut;
}

}  // namespace cantavo
