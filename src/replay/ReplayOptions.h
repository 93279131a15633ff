#pragma once
// The command line of replay mode: whether a process start is a replay run at all, the replay
// arguments read into one checked record, the usage text and the messages of bad arguments.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/Error.h"
#include "engines/LanguageSplit.h"
#include "language/Languages.h"

namespace cantavo {

struct ReplayOptions {
    // A bad replay argument (or a request for help). The description is the message, a blank
    // line and the whole usage text.
    class ParseError : public Error {
    public:
        enum class Kind { invalid, help };
        static ParseError invalid(std::string message) { return ParseError(Kind::invalid, std::move(message)); }
        // "Replay a recorded sermon.": --help or -h.
        static ParseError help();

        Kind kind() const { return kind_; }
        const std::string& message() const { return message_; }
        bool operator==(const ParseError& other) const { return kind_ == other.kind_ && message_ == other.message_; }

    private:
        ParseError(Kind kind, std::string message);
        Kind kind_;
        std::string message_;
    };

    // Where the high-performance model of a run comes from when the operator names one.
    struct T3Model {
        enum class Kind {
            repository,  // a model-hub repository; its files must pass the checksum table
            folder,      // a local folder the operator names; not checked
        };
        Kind kind = Kind::repository;
        std::string name;  // the repository id, or the folder's absolute path
        bool checked() const { return kind == Kind::repository; }
        bool operator==(const T3Model&) const = default;
    };

    std::vector<std::filesystem::path> files;
    SourceLanguage source = SourceLanguage::koreanInterpreted;
    TargetLanguage target = TargetLanguage::english;
    std::filesystem::path outputDirectory = defaultOutputDirectory();
    bool useMADLAD = false;
    bool useHighPerformance = false;
    std::optional<T3Model> t3Model;
    bool useWhisper = false;
    // --speech-gpu: the enhanced speech engine's models on the GPU for this run.
    bool speechGpu = false;
    bool useWhisperASR = false;
    bool useVoices = false;
    bool useSpeakers = false;
    bool usesPrompt = false;
    std::optional<LanguageSplit> languageSplit;
    // The operator's extra recognizer terms as typed ("" for none); none: the extras saved in the
    // application. They are joined with the vocabulary of the pack the run uses once that pack is
    // in place, so a --pack file's vocabulary counts.
    std::optional<std::string> vocabularyExtras;
    // The --prep file, read and checked while parsing, and read again when the run starts.
    std::optional<std::filesystem::path> prep;
    std::optional<std::filesystem::path> pack;
    double start = 0;
    std::optional<double> duration;
    float inputGainDb = 0;
    bool autoLevel = true;
    float attenuateDb = 0;
    bool bibleLookup = true;
    std::optional<std::string> bibleKorean;
    std::optional<std::string> bibleEnglish;
    bool timing = false;
    bool realtime = false;

    bool operator==(const ReplayOptions&) const = default;

    // ~/Documents/Cantavo/Replays (not a church group's folder).
    static std::filesystem::path defaultOutputDirectory();

    // None when no argument is exactly "--replay"; otherwise the checked options. Throws
    // ParseError at the first problem. Changes nothing else: every choice it reads is in the
    // options, for the run to pass on.
    static std::optional<ReplayOptions> parse(const std::vector<std::string>& arguments);

    // The spoken language a name stands for ("ko", "en+ko", "interpreter" ...), case-blind.
    static std::optional<SourceLanguage> sourceNamed(std::string_view name);
    // "owner/name": two pieces, neither empty, "." nor "..", of ASCII letters, digits, "-", "_", ".".
    static bool isRepoId(std::string_view text);

    // "Level: attenuated −30 dB, auto level on"; none with the automatic level on and no attenuation.
    std::optional<std::string> levelNote() const;

    // The usage text; its last line ends without a line break.
    static const std::string& usage();
};

}  // namespace cantavo
