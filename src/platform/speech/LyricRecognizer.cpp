/*
 * Decodes windows of audio into lyric words with a confidence, and makes the decoder again when
 * the lyric lines have changed. setLines only stores the lines and a flag; the next recognize
 * copies them, and made filters them through the dictionary, has arpaModel write the bigram text
 * and loads both through temporary files. The dictionary and the background words are loaded once
 * and serve later rebuilds. recognize takes decodeLock_ first and lock_ inside it, and code that
 * needs both must keep that order.
 */
#include "platform/speech/LyricRecognizer.h"

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <map>
#include <unordered_map>
#include <unordered_set>

#include <pocketsphinx.h>
#include <sphinxbase/err.h>
#include <sphinxbase/logmath.h>
#include <sphinxbase/ngram_model.h>

#include "core/Error.h"
#include "core/Files.h"
#include "core/Folders.h"
#include "core/Numbers.h"

namespace cantavo {

namespace fs = std::filesystem;

namespace {

constexpr const char* kDictionary = "cmudict-en-us.dict";
constexpr const char* kLanguageModel = "en-us.lm.bin";
// What an unseen bigram gives back to the unigrams, from each seen one.
constexpr double kDiscount = 0.5;
// The count each background word is given: together they take a share of the unigrams near that of
// the lyrics, so that speech finds its words among them while a sung line still finds its own.
constexpr double kBackgroundCount = 0.05;

void quietLibrary(void*, err_lvl_t, const char*, ...) {}

// A dictionary line's word, without the number of an other pronunciation ("read(2)" -> "read").
std::string headWord(const std::string& word) {
    const auto open = word.rfind('(');
    if (open != std::string::npos && open > 0 && word.back() == ')') return word.substr(0, open);
    return word;
}

bool spellable(const std::string& word) {
    return !word.empty() &&
           std::all_of(word.begin(), word.end(), [](char c) { return (c >= 'a' && c <= 'z') || c == '\''; });
}

// Zero has no logarithm; -99 is the customary ARPA value for it. A probability of 0.25 gives about
// -0.602.
std::string log10Text(double p) { return fixedDecimals(p > 0 ? std::log10(p) : -99.0, 6); }

// A folder of our own for the model files, removed with everything in it.
class PrivateFolder {
public:
    PrivateFolder() {
        const fs::path parent = folders::caches();
        files::createPrivateFolder(parent);
        std::string name = (parent / "lyric-model-XXXXXX").string();
        if (!::mkdtemp(name.data())) throw Error("The lyric model could not be written in " + parent.string() + ".");
        path_ = name;
    }
    ~PrivateFolder() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    PrivateFolder(const PrivateFolder&) = delete;
    PrivateFolder& operator=(const PrivateFolder&) = delete;
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

void writePrivate(const fs::path& path, const std::string& text) {
    auto file = files::createNew(path, 0600);
    if (!file.isOpen() || !file.writeAll(text)) throw Error("The lyric model could not be written.");
}

}  // namespace

struct LyricRecognizer::Pronunciations {
    std::unordered_map<std::string, std::string> lines;  // word -> its dictionary lines
};

struct LyricRecognizer::Model {
    cmd_ln_t* config = nullptr;
    ps_decoder_t* ps = nullptr;
    std::set<std::string> words;
    ~Model() {
        if (ps) ps_free(ps);
        if (config) cmd_ln_free_r(config);
    }
};

LyricRecognizer::LyricRecognizer(const fs::path& folder, std::size_t backgroundWords)
    : folder_(folder), backgroundCount_(backgroundWords) {
    for (const char* file : {"en-us/mdef", "en-us/means", "en-us/noisedict", kLanguageModel, kDictionary}) {
        std::error_code error;
        if (!fs::is_regular_file(folder_ / file, error)) {
            throw Error("The speech recognition model is incomplete: " + (folder_ / file).string() +
                        " is missing (it comes with the package pocketsphinx-en-us).");
        }
    }
}

// Defined here because unique_ptr must see the whole of Pronunciations and Model to delete them,
// and the header only declares them.
LyricRecognizer::~LyricRecognizer() = default;

void LyricRecognizer::setLines(std::vector<std::string> lines) {
    std::lock_guard guard(lock_);
    // Equal lines leave changed_ alone, so repeated calls do not cost a rebuild. When several
    // different sets arrive before a decode, just the last one is used.
    if (lines == lines_) return;
    lines_ = std::move(lines);
    changed_ = true;
}

std::set<std::string> LyricRecognizer::vocabulary() const {
    std::lock_guard guard(decodeLock_);
    return model_ ? model_->words : std::set<std::string>{};
}

std::vector<std::string> LyricRecognizer::background() const {
    std::lock_guard guard(decodeLock_);
    return background_;
}

std::vector<std::string> LyricRecognizer::wordsOf(const std::string& line) {
    std::vector<std::string> words;
    std::string word;
    // The added space ends the last word, which would otherwise never be pushed. "Don't stop-now"
    // gives don't, stop and now; the bytes of an accented letter cut a word as well.
    for (const char raw : line + ' ') {
        const char c = raw >= 'A' && raw <= 'Z' ? static_cast<char>(raw - 'A' + 'a') : raw;
        if ((c >= 'a' && c <= 'z') || c == '\'') {
            word += c;
        } else if (!word.empty()) {
            words.push_back(std::move(word));
            word.clear();
        }
    }
    return words;
}

// Uses absolute discounting: each seen bigram gives up kDiscount of its count, and what the
// followers of a history give up is spread by its backoff weight over the words not seen after it.
// For the lines "a b" and "a c" without background, the counts are a 2, b 1, c 1 and sentence end
// 2, in total 6. After a, both b and c get (1 - 0.5) / 2 = 0.25; the 0.5 left over, divided by 1 -
// 2/6, gives a the backoff 0.75.
std::string LyricRecognizer::arpaModel(const std::vector<std::vector<std::string>>& lines,
                                       const std::vector<std::string>& background) {
    std::map<std::string, double> counts;
    std::map<std::string, std::map<std::string, double>> follows;
    double sentences = 0;
    for (const auto& line : lines) {
        if (line.empty()) continue;
        ++sentences;
        std::string before = "<s>";
        for (const auto& word : line) {
            counts[word] += 1;
            follows[before][word] += 1;
            before = word;
        }
        follows[before]["</s>"] += 1;
    }
    for (const auto& word : background) counts[word] += kBackgroundCount;
    // At least one sentence end is counted, so that without lines and background the total is
    // still above zero and can be divided by.
    counts["</s>"] += std::max(sentences, 1.0);
    double total = 0;
    for (const auto& [word, count] : counts) total += count;
    const auto unigram = [&](const std::string& word) { return counts.at(word) / total; };

    std::map<std::string, double> backoff;
    std::size_t bigrams = 0;
    for (const auto& [history, next] : follows) {
        double seen = 0;
        double covered = 0;
        for (const auto& [word, count] : next) {
            seen += count;
            covered += unigram(word);
        }
        bigrams += next.size();
        const double left = kDiscount * static_cast<double>(next.size()) / seen;
        // When the followers already hold the whole unigram share, 1 - covered leaves nothing to
        // divide by, and a tiny weight is used instead.
        backoff[history] = covered < 1 ? left / (1 - covered) : 1e-6;
    }
    // Without a line there are no bigrams, and sphinxbase takes no empty order: the model is then
    // of unigrams alone.
    std::string out = "\\data\\\nngram 1=" + std::to_string(counts.size() + 1) + "\n";
    if (bigrams > 0) out += "ngram 2=" + std::to_string(bigrams) + "\n";
    out += "\n\\1-grams:\n";
    const auto backoffText = [&](const std::string& word) {
        const auto found = backoff.find(word);
        return found == backoff.end() ? std::string() : " " + log10Text(found->second);
    };
    // The sentence start is only ever a history, never a predicted word, hence the -99. It is not
    // in counts, which is why the header announces one unigram more than counts holds.
    out += "-99.000000 <s>" + backoffText("<s>") + "\n";
    for (const auto& [word, count] : counts) out += log10Text(count / total) + " " + word + backoffText(word) + "\n";
    if (bigrams > 0) {
        out += "\n\\2-grams:\n";
        for (const auto& [history, next] : follows) {
            double seen = 0;
            for (const auto& [word, count] : next) seen += count;
            for (const auto& [word, count] : next) {
                // The counts in follows are whole numbers of at least 1, so the logarithm's
                // argument stays positive after 0.5 is taken off.
                out += log10Text((count - kDiscount) / seen) + " " + history + " " + word + "\n";
            }
        }
    }
    out += "\n\\end\\\n";
    return out;
}

// Must be called with decodeLock_ held, since it fills pronunciations_ and background_. The model
// comes back without a decoder when there is not one usable word, and recognize then hears
// nothing.
std::unique_ptr<LyricRecognizer::Model> LyricRecognizer::made(const std::vector<std::string>& lines) {
    static std::once_flag quiet;
    std::call_once(quiet, [] { err_set_callback(&quietLibrary, nullptr); });
    if (!pronunciations_) {
        pronunciations_ = std::make_unique<Pronunciations>();
        std::ifstream in(folder_ / kDictionary);
        std::string line;
        while (std::getline(in, line)) {
            const auto end = line.find_first_of(" \t");
            if (end == std::string::npos) continue;
            // Other pronunciations are filed under the plain word with their lines unchanged, so
            // that both read and read(2) reach the dictionary written below.
            const std::string word = headWord(line.substr(0, end));
            if (spellable(word)) pronunciations_->lines[word] += line + '\n';
        }
        // The general model's commonest words, by their unigram probability.
        logmath_t* logmath = logmath_init(1.0001, 0, 0);
        ngram_model_t* general =
            logmath ? ngram_model_read(nullptr, (folder_ / kLanguageModel).c_str(), NGRAM_AUTO, logmath) : nullptr;
        if (general) {
            std::vector<std::pair<int32, std::string>> scored;
            const int32 count = static_cast<int32>(ngram_model_get_counts(general)[0]);
            for (int32 id = 0; id < count; ++id) {
                const char* word = ngram_word(general, id);
                if (!word || !spellable(word) || !pronunciations_->lines.contains(word)) continue;
                // With no history words this is the unigram score, an integer logarithm in the
                // base of logmath. That is enough for ordering, as all the scores share the base.
                scored.emplace_back(ngram_score(general, word, nullptr), word);
            }
            std::stable_sort(scored.begin(), scored.end(),
                             [](const auto& a, const auto& b) { return a.first > b.first; });
            for (std::size_t i = 0; i < scored.size() && i < backgroundCount_; ++i)
                background_.push_back(scored[i].second);
            ngram_model_free(general);
        }
        if (logmath) logmath_free(logmath);
    }
    std::vector<std::vector<std::string>> sentences;
    auto model = std::make_unique<Model>();
    for (const auto& line : lines) {
        std::vector<std::string> kept;
        for (auto& word : wordsOf(line)) {
            // The decoder can only use words it has a pronunciation for. Dropping a word makes its
            // neighbours adjacent, and they are then counted as a bigram.
            if (pronunciations_->lines.contains(word)) kept.push_back(std::move(word));
        }
        model->words.insert(kept.begin(), kept.end());
        if (!kept.empty()) sentences.push_back(std::move(kept));
    }
    model->words.insert(background_.begin(), background_.end());
    if (model->words.empty()) return model;
    std::string dictionary;
    for (const auto& word : model->words) dictionary += pronunciations_->lines.at(word);

    // Must live until ps_init has read both files; its destructor removes them on return and also
    // when one of the steps below throws.
    PrivateFolder folder;
    const fs::path arpa = folder.path() / "lyrics.lm";
    const fs::path dict = folder.path() / "lyrics.dict";
    writePrivate(arpa, arpaModel(sentences, background_));
    writePrivate(dict, dictionary);
    // The word posteriors come from the lattice of the first pass (-bestpath). The flat second
    // pass would score every frame again: without it a window decodes, with the lyrics of a few
    // hundred songs, in well under the second between windows, and sung lines are still heard.
    model->config =
        cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", (folder_ / "en-us").c_str(), "-lm", arpa.c_str(), "-dict",
                    dict.c_str(), "-bestpath", "yes", "-fwdflat", "no", "-logfn", "/dev/null", nullptr);
    if (!model->config) throw Error("The lyric recognizer could not be set up.");
    model->ps = ps_init(model->config);
    if (!model->ps) throw Error("The lyric model could not be loaded.");
    return model;
}

LyricRecognizer::Result LyricRecognizer::recognize(const std::vector<float>& samples) {
    std::lock_guard decoding(decodeLock_);
    const auto started = std::chrono::steady_clock::now();
    std::optional<std::vector<std::string>> lines;
    {
        std::lock_guard guard(lock_);
        // The lines are copied under the short lock, so that setLines does not wait for a rebuild
        // or a decode. changed_ starts out true, so the first call makes a model even when no
        // lines were set.
        if (changed_) lines = lines_;
        changed_ = false;
    }
    if (lines) {
        // The old decoder is freed before the new one is made, so two are never held at once.
        model_.reset();
        model_ = made(*lines);
    }
    Result result;
    if (model_ && model_->ps && !samples.empty()) {
        std::vector<int16> pcm(samples.size());
        for (std::size_t i = 0; i < samples.size(); ++i) {
            // NaN would pass through clamp and leave lround without a defined result, so it
            // becomes silence. Scaling by 32767 keeps both ends within 16 bits: 1 gives 32767, -1
            // gives -32767 and 0.5 gives 16384.
            const float x = std::isnan(samples[i]) ? 0.0f : std::clamp(samples[i], -1.0f, 1.0f);
            pcm[i] = static_cast<int16>(std::lround(x * 32767.0f));
        }
        ps_decoder_t* ps = model_->ps;
        if (ps_start_utt(ps) < 0) throw Error("The lyric recognizer could not start.");
        ps_process_raw(ps, pcm.data(), pcm.size(), FALSE, TRUE);
        ps_end_utt(ps);
        int32 score = 0;
        ps_get_hyp(ps, &score);
        ps_get_prob(ps);
        logmath_t* logmath = ps_get_logmath(ps);
        double sum = 0;
        int words = 0;
        // The loop has to run to its end: ps_seg_next frees the iterator after the last segment,
        // so leaving early would need ps_seg_free.
        for (ps_seg_t* seg = ps_seg_iter(ps); seg; seg = ps_seg_next(seg)) {
            const char* raw = ps_seg_word(seg);
            if (!raw) continue;
            const std::string word = headWord(raw);
            if (!spellable(word)) continue;  // <s>, </s>, <sil> and the noise words
            int32 acoustic = 0, language = 0, back = 0;
            const int32 posterior = ps_seg_prob(seg, &acoustic, &language, &back);
            // Posteriors come as integer logarithms in the library's own base and are turned into
            // natural ones before averaging: words at -0.2 and -0.6 give a logprob of -0.4.
            sum += logmath_log_to_ln(logmath, posterior);
            ++words;
            if (!result.text.empty()) result.text += ' ';
            result.text += word;
        }
        if (words > 0) result.logprob = static_cast<float>(sum / words);
    }
    result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    return result;
}

}  // namespace cantavo
