#include "platform/speech/PocketSphinxRecognizer.h"

#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string_view>
#include <unordered_set>

#include <pocketsphinx.h>
#include <ps_search.h>
#include <sphinxbase/err.h>
#include <sphinxbase/logmath.h>
#include <sphinxbase/ngram_model.h>

#include "core/Folders.h"

namespace cantavo {
namespace {

namespace fs = std::filesystem;

// A decoder holds its own copy of the acoustic model, the dictionary and the language model (about
// 80 MiB): one is kept between sessions, and a decoder of another vocabulary replaces it.
constexpr std::size_t kIdleDecoders = 1;
constexpr const char* kPhraseWordPrefix = "cantavo_phrase_";
// The decoder's one search: the language model, under a name of our own.
constexpr const char* kSearch = "language-model";

// The files PocketSphinx reads; a missing one would end the process inside the library.
const char* const kModelFiles[] = {
    "en-us/mdef",        "en-us/means",     "en-us/variances", "en-us/transition_matrices", "en-us/sendump",
    "en-us/feat.params", "en-us/noisedict", "en-us.lm.bin",    "cmudict-en-us.dict",
};

constexpr const char* kDictionary = "cmudict-en-us.dict";
constexpr const char* kLanguageModel = "en-us.lm.bin";

void requireModelFiles(const fs::path& folder) {
    for (const char* file : kModelFiles) {
        std::error_code error;
        if (!fs::is_regular_file(folder / file, error))
            throw Error("The speech recognition model is incomplete: " + (folder / file).string() +
                        " is missing (it comes with the package pocketsphinx-en-us).");
    }
}

// The library's own lines go nowhere, as each decoder's ("-logfn /dev/null"); set once, before the
// first model is read.
void quietLibrary(void*, err_lvl_t, const char*, ...) {}
void silenceLibrary() {
    static std::once_flag once;
    std::call_once(once, [] { err_set_callback(&quietLibrary, nullptr); });
}

// The words of the language model.
std::unordered_set<std::string> languageModelWords(const fs::path& folder) {
    silenceLibrary();
    logmath_t* logmath = logmath_init(1.0001, 0, 0);
    ngram_model_t* model =
        logmath ? ngram_model_read(nullptr, (folder / kLanguageModel).c_str(), NGRAM_AUTO, logmath) : nullptr;
    if (!model) {
        if (logmath) logmath_free(logmath);
        throw Error("The speech recognition model in " + folder.string() + " could not be loaded.");
    }
    std::unordered_set<std::string> words;
    const int32 count = static_cast<int32>(ngram_model_get_counts(model)[0]);
    words.reserve(static_cast<std::size_t>(count));
    for (int32 id = 0; id < count; ++id) {
        if (const char* word = ngram_word(model, id)) words.emplace(word);
    }
    ngram_model_free(model);
    logmath_free(logmath);
    return words;
}

// A dictionary line's word, without the number of an other pronunciation ("read(2)" -> "read").
std::string_view dictionaryWord(std::string_view line) {
    std::string_view word = line.substr(0, line.find_first_of(" \t"));
    const auto open = word.rfind('(');
    if (open != std::string_view::npos && open > 0 && word.size() > open + 2 && word.back() == ')' &&
        word.substr(open + 1, word.size() - open - 2).find_first_not_of("0123456789") == std::string_view::npos)
        word = word.substr(0, open);
    return word;
}

// The first pronunciation in the dictionary file of each of `words` that it has.
std::map<std::string, std::string> pronunciationsIn(const fs::path& dictionary, const std::set<std::string>& words) {
    std::map<std::string, std::string> found;
    std::ifstream in(dictionary);
    std::string line;
    while (found.size() < words.size() && std::getline(in, line)) {
        const std::size_t end = line.find_first_of(" \t");
        if (end == std::string::npos) continue;
        const std::string word = line.substr(0, end);
        if (!words.contains(word) || found.contains(word)) continue;
        std::string phones;
        std::istringstream fields(line.substr(end));
        for (std::string phone; fields >> phone;) phones += (phones.empty() ? "" : " ") + phone;
        if (!phones.empty()) found.emplace(word, std::move(phones));
    }
    return found;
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

// The decoder's pronunciation of the word, else the whole dictionary's.
std::optional<std::string> pronunciation(ps_decoder_t* ps, const std::string& word,
                                         const std::map<std::string, std::string>& others) {
    if (char* found = ps_lookup_word(ps, word.c_str())) {
        std::string phones(found);
        std::free(found);
        return phones;
    }
    const auto other = others.find(word);
    if (other == others.end()) return std::nullopt;
    return other->second;
}

std::optional<std::string> pronunciation(ps_decoder_t* ps, const std::vector<std::string>& words,
                                         const std::map<std::string, std::string>& others) {
    std::string phones;
    for (const auto& word : words) {
        auto found = pronunciation(ps, word, others);
        if (!found) return std::nullopt;
        if (!phones.empty()) phones += ' ';
        phones += *found;
    }
    return phones;
}

// The decoder's dictionary holds the words of its language model; a phrase may also use the other
// words of the whole dictionary (names from the Bible among them), pronounced as it has them.
void applyBoosting(Decoder& decoder, const WordBoosting& boosting, const fs::path& dictionary) {
    struct Accepted {
        std::string word, phones;
        double weight;
    };
    std::set<std::string> missing;
    for (const auto& phrase : boosting.phrases) {
        if (auto words = phraseWords(phrase.text)) {
            for (const auto& word : *words) {
                if (char* found = ps_lookup_word(decoder.ps, word.c_str())) std::free(found);
                else missing.insert(word);
            }
        }
    }
    const auto others = missing.empty() ? std::map<std::string, std::string>{} : pronunciationsIn(dictionary, missing);
    std::vector<Accepted> accepted;
    for (const auto& phrase : boosting.phrases) {
        auto words = phraseWords(phrase.text);
        auto phones = words ? pronunciation(decoder.ps, *words, others) : std::nullopt;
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
void boost(Decoder& decoder, const std::optional<WordBoosting>& boosting, const fs::path& folder) {
    decoder.boosting = boosting;
    if (boosting) applyBoosting(decoder, *boosting, folder / kDictionary);
}

// The pronouncing dictionary as the decoders load it: the lines of the words of the language
// model, in the dictionary's order. The decoder searches only the words of its language model
// (about 72,500 of the dictionary's 134,700); the others took memory in every decoder and were
// never heard. A file of its own that no folder lists, open while the recognizer lives, which the
// decoders read by its descriptor.
class DecoderDictionary {
public:
    explicit DecoderDictionary(const fs::path& folder) {
        const auto words = languageModelWords(folder);
        std::ifstream in(folder / kDictionary);
        std::string kept, line;
        while (std::getline(in, line)) {
            if (words.contains(std::string(dictionaryWord(line)))) kept += line + '\n';
        }
        if (!in.eof()) throw Error("The speech recognition model in " + folder.string() + " could not be read.");
        fd_ = unnamedFile();
        for (std::size_t at = 0; at < kept.size();) {
            const ssize_t n = ::write(fd_, kept.data() + at, kept.size() - at);
            if (n <= 0) {
                ::close(fd_);
                throw Error("The speech recognition engine could not be set up: its dictionary could not be written.");
            }
            at += static_cast<std::size_t>(n);
        }
    }
    ~DecoderDictionary() { ::close(fd_); }
    DecoderDictionary(const DecoderDictionary&) = delete;
    DecoderDictionary& operator=(const DecoderDictionary&) = delete;

    std::string path() const { return "/proc/self/fd/" + std::to_string(fd_); }

private:
    // In the caches folder, private; where the file system cannot make a file without a name,
    // one is made and its name removed at once.
    static int unnamedFile() {
        std::error_code error;
        const fs::path folder = folders::caches();
        fs::create_directories(folder, error);
        int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        if (fd < 0) {
            std::string name = (folder / "dictionary-XXXXXX").string();
            fd = ::mkostemp(name.data(), O_CLOEXEC);
            if (fd >= 0) ::unlink(name.c_str());
        }
        if (fd < 0)
            throw Error("The speech recognition engine could not be set up: no file for its dictionary in " +
                        folder.string() + ".");
        return fd;
    }

    int fd_ = -1;
};

std::unique_ptr<Decoder> makeDecoder(const fs::path& folder, const DecoderDictionary& dictionary,
                                     const std::optional<WordBoosting>& boosting, std::atomic<std::size_t>& count) {
    requireModelFiles(folder);
    auto decoder = std::make_unique<Decoder>(count);
    decoder->config = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", (folder / "en-us").c_str(), "-dict",
                                  dictionary.path().c_str(), "-logfn", "/dev/null", nullptr);
    if (!decoder->config) throw Error("The speech recognition engine could not be set up.");
    decoder->ps = ps_init(decoder->config);
    if (!decoder->ps || ps_set_lm_file(decoder->ps, kSearch, (folder / kLanguageModel).c_str()) < 0 ||
        ps_set_search(decoder->ps, kSearch) < 0)
        throw Error("The speech recognition model in " + folder.string() + " could not be loaded.");
    boost(*decoder, boosting, folder);
    return decoder;
}

}  // namespace

struct PocketSphinxRecognizer::Decoders {
    fs::path folder;
    std::unique_ptr<DecoderDictionary> dictionary;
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
            decoder = makeDecoder(folder, *dictionary, boosting, count);
        } else if (decoder->boosting != boosting) {
            boost(*decoder, boosting, folder);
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
    requireModelFiles(folder);
    decoders_->dictionary = std::make_unique<DecoderDictionary>(folder);
    // The first decoder is made now, so that a broken model fails the load rather than a session.
    decoders_->give(makeDecoder(folder, *decoders_->dictionary, std::nullopt, decoders_->count));
}

PocketSphinxRecognizer::~PocketSphinxRecognizer() = default;

void PocketSphinxRecognizer::requireLanguage(const std::string& language) const {
    if (language != "auto" && language != "en-US") throw LanguageNotRecognized(language);
}

std::unique_ptr<StreamingSession> PocketSphinxRecognizer::makeSession(const std::string& language,
                                                                      const std::optional<WordBoosting>& boosting) {
    requireLanguage(language);
    return std::make_unique<PocketSphinxSession>(decoders_, decoders_->take(boosting));
}

std::size_t PocketSphinxRecognizer::decoders() const { return decoders_->count; }

std::vector<std::string> PocketSphinxRecognizer::phrasesLeftOut() const {
    std::lock_guard guard(decoders_->lock);
    return decoders_->leftOut;
}

}  // namespace cantavo
