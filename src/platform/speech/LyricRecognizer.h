#pragma once
// English sung words on Linux: PocketSphinx with the US English acoustic model and a language
// model made from the lyric lines it is given. The model is a bigram model over the lyric words
// (each line a sentence) beside the commonest words of the general US English model as unigrams:
// those background words, not a threshold, keep speech that is no lyric from passing for singing.
// Only words the pronouncing dictionary has (letters a to z and apostrophes) reach the model;
// its files are written in a private temporary folder and removed once the decoder has read them.
//
// One decode at a time (the worship listener's decode queue); the lyrics may be set from any
// thread and take effect at the next decode.
#include <cstddef>
#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace cantavo {

class LyricRecognizer {
public:
    struct Result {
        std::string text;       // the words heard, lower case; "" for none
        float logprob = -9.0f;  // mean natural log of the words' posteriors; -9 without words
        double seconds = 0;     // the recognizer's own time, model making included
        bool operator==(const Result&) const = default;
    };

    // How many of the general model's commonest words go in beside the lyrics.
    static constexpr std::size_t kBackgroundWords = 3'000;

    // The model folder as pocketsphinx-en-us installs it; throws Error naming a missing file.
    explicit LyricRecognizer(const std::filesystem::path& folder = "/usr/share/pocketsphinx/model/en-us",
                             std::size_t backgroundWords = kBackgroundWords);
    ~LyricRecognizer();
    LyricRecognizer(const LyricRecognizer&) = delete;
    LyricRecognizer& operator=(const LyricRecognizer&) = delete;

    // The English lyric lines to listen for; the model is made again when they change.
    void setLines(std::vector<std::string> lines);
    // Recognizes 16 kHz mono samples in [-1, 1]. Throws Error when the model cannot be made.
    Result recognize(const std::vector<float>& samples);

    // The words of a lyric line the model can take: lower case, letters a to z and apostrophes,
    // cut at anything else.
    static std::vector<std::string> wordsOf(const std::string& line);
    // The ARPA text of a bigram model of the lines' words (already cut into words) and of the
    // background words as unigrams.
    static std::string arpaModel(const std::vector<std::vector<std::string>>& lines,
                                 const std::vector<std::string>& background);
    // The words the model of the last decode held.
    std::set<std::string> vocabulary() const;
    // The general model's commonest words that go in beside the lyrics, commonest first; none
    // before the first decode.
    std::vector<std::string> background() const;

    struct Model;

private:
    std::unique_ptr<Model> made(const std::vector<std::string>& lines);

    std::filesystem::path folder_;
    std::size_t backgroundCount_;
    mutable std::mutex lock_;  // the lines given
    std::vector<std::string> lines_;
    bool changed_ = true;
    mutable std::mutex decodeLock_;        // everything below: one decode at a time
    std::vector<std::string> background_;  // commonest first
    struct Pronunciations;
    std::unique_ptr<Pronunciations> pronunciations_;  // read at the first decode
    std::unique_ptr<Model> model_;
};

}  // namespace cantavo
