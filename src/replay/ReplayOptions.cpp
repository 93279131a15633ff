/*
 * Reads a replay command line into one options record, or throws a ParseError that carries the
 * usage text. After finding --replay, the parser walks the arguments from left to right and looks
 * each one up in two tables: flags that stand alone, and options that take the next argument as
 * their value. The table entries check and store their own values, so a later option overrides an
 * earlier one for the same field. What depends on the whole command line, namely the files and the
 * language pair, is checked after the walk. The first problem ends the parse.
 */
#include "replay/ReplayOptions.h"

#include <charconv>
#include <cmath>
#include <functional>
#include <map>

#include "audio/InputGain.h"
#include "audio/MediaFile.h"
#include "audio/PlaybackRange.h"
#include "core/Folders.h"
#include "core/Text.h"
#include "replay/ReplayPrep.h"

namespace cantavo {
namespace {

namespace fs = std::filesystem;

// A leading "~" (alone or before "/") stands for the home folder.
std::string expandTilde(const std::string& path) {
    if (path == "~") return folders::home().string();
    if (path.starts_with("~/")) return (folders::home() / path.substr(2)).string();
    // Another user's home is not looked up: "~name/x" stays as typed and fileAt() then treats it
    // as a relative path.
    return path;
}

// A path as typed, tilde expanded, relative ones taken against the working directory.
fs::path fileAt(const std::string& typed) {
    fs::path path(expandTilde(typed));
    // Joining an empty path would leave a trailing separator, so an empty value gives the working
    // directory itself.
    if (path.empty()) return fs::current_path();
    return path.is_absolute() ? path : fs::current_path() / path;
}

// A decimal number as typed, a leading "+" allowed; none for anything else, infinity or NaN.
std::optional<float> number(const std::string& text) {
    std::string_view digits = text;
    // std::from_chars accepts a leading minus but no plus, so the plus is taken off here.
    if (digits.starts_with('+')) {
        digits.remove_prefix(1);
        // Without this test "+-3" would lose its plus and be read as -3.
        if (digits.starts_with('-') || digits.starts_with('+')) return std::nullopt;
    }
    if (digits.empty()) return std::nullopt;
    float value = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // The end must be reached, which refuses "3dB" and "3,5", where reading stops early. A value
    // too large for a float comes back as an error, and the finite test is needed because
    // from_chars also reads "inf" and "nan".
    if (error != std::errc() || end != digits.data() + digits.size() || !std::isfinite(value)) return std::nullopt;
    return value;
}

// One option as the usage text prints it. The help needs at least one line, since makeUsage()
// reads help[0] for a short option without looking at the size.
struct Usage {
    std::string option;
    std::vector<std::string> help;
};

// The listed options; --auto-level, --help and -h are accepted but not listed.
const std::vector<Usage>& usageLines() {
    // clang-format off
    static const std::vector<Usage> lines{
        {"--from <language>",
         {"ko, ko+en (Korean with an English interpreter; default),",
          "en, en+ko (English with a Korean interpreter), or auto"}},
        {"--to <language>", {"en (default), ko, ja, zh, or es (Spanish, replay only)"}},
        {"--out <directory>", {"where to write results (default ~/Documents/Cantavo/Replays)"}},
        {"--madlad", {"translate with MADLAD-3B instead of Gemma 4"}},
        {"--high-performance", {"translate with Gemma 4 26B (the high performance engine)"}},
        {"--t3-model <repo>",
         {"--high-performance with another Hugging Face repo (owner/name)",
          "whose files pass the built-in checksum table, or with a local",
          "model folder (./folder or /path; not checked, as the outputs say)"}},
        {"--whisper",
         {"recognize with Whisper large-v3 turbo through the Whisper",
          "runtime (the app's default) instead of Nemotron"}},
        {"--speech-gpu",
         {"--whisper with the encoder and decoder on the GPU instead of",
          "the Neural Engine (the speech engine test setting)"}},
        {"--whisper-asr",
         {"the same Whisper model through the speech-model runtime's own", "Whisper recognizer, for comparison"}},
        {"--voices",
         {"--whisper, and in interpreter mode tell the preacher's voice",
          "from the interpreter's by speaker embeddings (a prototype)"}},
        {"--speakers", {"the same with streaming Sortformer diarization (a prototype)"}},
        {"--prompt", {"Whisper with the sermon's terms (--vocabulary, --prep) as its prompt"}},
        {"--split-english <variant>",
         {"--whisper, and in interpreter mode split a line holding the",
          "preacher's Korean as English where the language changes (a",
          "prototype): full, or lost[,bar][,min<s>][,win<s>]"}},
        {"--vocabulary <terms>",
         {"comma-separated extra recognizer terms, added to the", "built-in ones (\"\" for none); default: the extras",
          "saved in the app"}},
        {"--prep <file.json>",
         {"sermon notes and scripture for this run: a saved sermon prep,",
          "JSON with \"notes\", \"scriptureKorean\" and \"scriptureEnglish\""}},
        {"--pack <file.cvpack>",
         {"caption with this language pack instead of the built-in one,",
          "e.g. the core pack that cantavo-pack seal makes"}},
        {"--start <time>", {"begin at this position, e.g. 41:00 or 2460 (seconds)"}},
        {"--duration <time>", {"replay only this long, e.g. 10:00"}},
        {"--input-gain <dB>",
         {"hear the file at this Input level, as a microphone at", "that slider setting, e.g. 11"}},
        {"--no-auto-level", {"the captions' Auto level off (on by default, as in the app)"}},
        {"--attenuate <dB>",
         {"hear the file this much quieter, as a quiet feed from the",
          "interface (before the Level and Auto), e.g. 30; 0 to 60"}},
        {"--no-bible",
         {"Bible Lookup off (on by default, as in the app, when", "Documents/Cantavo/Bibles has Bible files)"}},
        {"--bible-korean <name>", {"the Korean Bible file shown, e.g. 개역한글 (default: the first by name)"}},
        {"--bible-english <name>", {"the English Bible file shown"}},
        {"--timing",
         {"also write \"<name> <to>.timing.jsonl\": per utterance the cut, the",
          "pause and Whisper's time; per line when its translation ran"}},
        {"--realtime", {"push the audio at playing speed, as a live input (with --timing:", "live delays)"}},
    };
    // clang-format on
    return lines;
}

// Lays the options out in two columns. Two leading spaces and 22 for the option make 24, the width
// of the indent, so continued help lines up. "--to <language>" has 15 characters and gets 7
// spaces. "--split-english <variant>" has 25, so it stands alone and its help starts on the line
// below.
std::string makeUsage() {
    constexpr std::size_t kColumn = 22;
    const std::string indent(24, ' ');
    std::string text =
        "Usage: Cantavo --replay <file>... [options]\n"
        "\n"
        "Runs MP3, MP4, M4A, or WAV recordings through the same recognition, corrections,\n"
        "and translation as the app, as fast as the models allow, without playing them.\n"
        "The same file and code give the same lines every run, so two runs can be diffed.\n"
        "\n"
        "Options:\n";
    for (const auto& [option, help] : usageLines()) {
        // Index of the first help line still to print: 1 when help[0] already stands beside the
        // option, else 0.
        std::size_t first = 0;
        text += "  " + option;
        if (option.size() > kColumn) {
            text += "\n";
        } else {
            // A column exactly 22 wide still gets one space before its help.
            text += std::string(option.size() == kColumn ? 1 : kColumn - option.size(), ' ') + help[0] + "\n";
            first = 1;
        }
        for (std::size_t i = first; i < help.size(); ++i) text += indent + help[i] + "\n";
    }
    text +=
        "\n"
        "For each file it writes \"<name> <to>.replay.txt\" (one line per caption, with its\n"
        "position in the file) and \"<name> <to>.srt\". The previous replay.txt is kept as\n"
        "\"<name> <to>.replay.previous.txt\" so the two can be compared with diff.\n"
        "\n"
        "Run it with the app closed: it loads the same multi-GB models.\n"
        // None of the models named above has a runtime on Linux; these engines stand in for them.
        "On this computer only PocketSphinx (English speech) and Apertium (English-Spanish) run.";
    return text;
}

using Fail = ReplayOptions::ParseError;

std::string timeMessage(const std::string& option, const std::string& value) {
    return option + " needs a time like 41:00 or 2460: " + value;
}

// The high-performance model a --t3-model value names: a repository id, or a folder written as a
// path ("./x", "../x", "/x", "~/x") that exists.
ReplayOptions::T3Model t3ModelNamed(const std::string& value) {
    // The two forms cannot be confused: isRepoId() refuses an empty, "." or ".." piece and the "~"
    // character, so "/x", "./x", "../x" and "~/x" all go on to the folder test. In turn
    // "models/gemma" is read as a repository even if such a folder exists; the folder has to be
    // typed "./models/gemma".
    if (ReplayOptions::isRepoId(value)) return {ReplayOptions::T3Model::Kind::repository, value};
    bool pathLike = value.starts_with('/') || value.starts_with("./") || value.starts_with("../") || value == "~" ||
                    value.starts_with("~/") || value == "." || value == "..";
    // A bare name such as "gemma" is refused, not tried as a folder.
    if (!pathLike) throw Fail::invalid("--t3-model needs a Hugging Face repo id like owner/name: " + value);
    // Removes "." and ".." steps from the text alone, so "/work/./gemma" is stored as
    // "/work/gemma". Symbolic links are not resolved.
    fs::path folder = fileAt(value).lexically_normal();
    std::error_code error;
    // With the error code overload a path that cannot be examined counts as no folder and ends in
    // this message, not in a filesystem exception.
    if (!fs::is_directory(folder, error)) throw Fail::invalid("--t3-model: no model folder at " + folder.string());
    return {ReplayOptions::T3Model::Kind::folder, folder.string()};
}

}  // namespace

// The base class is built first and needs the message for its description, so the message may be
// moved only afterwards, into message_.
ReplayOptions::ParseError::ParseError(Kind kind, std::string message)
    : Error(message + "\n\n" + ReplayOptions::usage()), kind_(kind), message_(std::move(message)) {}

// Help is thrown like an error so that it ends the parse from inside the option table. The caller
// tells it apart by its kind and prints it as normal output with status 0.
ReplayOptions::ParseError ReplayOptions::ParseError::help() {
    return ParseError(Kind::help, "Replay a recorded sermon.");
}

fs::path ReplayOptions::defaultOutputDirectory() { return folders::documents() / "Replays"; }

// Built at the first call and kept for the life of the process, so the reference stays valid.
const std::string& ReplayOptions::usage() {
    static const std::string text = makeUsage();
    return text;
}

// Several spellings lead to one language: "ko+en" and "interpreter" both give koreanInterpreted.
// Keys added here must be lower case, because the name is lowered before the lookup. An unknown
// name gives none, and the caller words the error.
std::optional<SourceLanguage> ReplayOptions::sourceNamed(std::string_view name) {
    // clang-format off
    static const std::map<std::string, SourceLanguage, std::less<>> names{
        {"ko", SourceLanguage::korean},
        {"korean", SourceLanguage::korean},
        {"ko+en", SourceLanguage::koreanInterpreted},
        {"ko-interpreter", SourceLanguage::koreanInterpreted},
        {"interpreter", SourceLanguage::koreanInterpreted},
        {"ko+en-interpreter", SourceLanguage::koreanInterpreted},
        {"en+ko", SourceLanguage::englishInterpreted},
        {"en-interpreter", SourceLanguage::englishInterpreted},
        {"en+ko-interpreter", SourceLanguage::englishInterpreted},
        {"en", SourceLanguage::english},
        {"english", SourceLanguage::english},
        {"en-us", SourceLanguage::english},
        {"auto", SourceLanguage::autoDetect},
    };
    // clang-format on
    auto it = names.find(text::lowercased(name));
    if (it == names.end()) return std::nullopt;
    return it->second;
}

bool ReplayOptions::isRepoId(std::string_view text) {
    const auto slash = text.find('/');
    // Exactly one slash is allowed: "owner" fails the first test and "a/b/c" the second.
    if (slash == std::string_view::npos || text.find('/', slash + 1) != std::string_view::npos) return false;
    for (std::string_view piece : {text.substr(0, slash), text.substr(slash + 1)}) {
        if (piece.empty() || piece == "." || piece == "..") return false;
        for (char c : piece) {
            // The ranges are spelled out so that the answer does not depend on the locale, as it
            // could with std::isalnum, and bytes of non-ASCII characters are refused.
            bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                           c == '_' || c == '.';
            if (!allowed) return false;
        }
    }
    return true;
}

std::optional<std::string> ReplayOptions::levelNote() const {
    if (autoLevel && attenuateDb == 0) return std::nullopt;
    // The attenuation is kept as a positive amount and shown as a gain, hence the minus: 30 is
    // passed on as -30.
    return "Level: attenuated " + InputGain::label(-attenuateDb) + ", auto level " + (autoLevel ? "on" : "off");
}

std::optional<ReplayOptions> ReplayOptions::parse(const std::vector<std::string>& arguments) {
    bool replay = false;
    // The whole list is searched, so --replay may stand after other options. Without it nothing is
    // checked, and even --help or an unknown option is left to the normal start.
    for (const auto& argument : arguments) replay = replay || argument == "--replay";
    if (!replay) return std::nullopt;

    // Starts from the defaults of the fields, and the entries change only what they name. Some
    // flags switch on another: --speech-gpu, --voices, --speakers and --prompt also set
    // useWhisper, while --whisper-asr does not.
    ReplayOptions options;
    using Flag = std::function<void(ReplayOptions&)>;
    using Valued = std::function<void(ReplayOptions&, const std::string&)>;
    // clang-format off
    static const std::map<std::string, Flag, std::less<>> flags{
        {"--no-bible", [](ReplayOptions& o) { o.bibleLookup = false; }},
        {"--madlad", [](ReplayOptions& o) { o.useMADLAD = true; }},
        {"--high-performance", [](ReplayOptions& o) { o.useHighPerformance = true; }},
        {"--whisper", [](ReplayOptions& o) { o.useWhisper = true; }},
        {"--speech-gpu", [](ReplayOptions& o) { o.useWhisper = o.speechGpu = true; }},
        {"--whisper-asr", [](ReplayOptions& o) { o.useWhisperASR = true; }},
        {"--voices", [](ReplayOptions& o) { o.useWhisper = o.useVoices = true; }},
        {"--speakers", [](ReplayOptions& o) { o.useWhisper = o.useSpeakers = true; }},
        {"--prompt", [](ReplayOptions& o) { o.useWhisper = o.usesPrompt = true; }},
        {"--no-auto-level", [](ReplayOptions& o) { o.autoLevel = false; }},
        {"--auto-level", [](ReplayOptions& o) { o.autoLevel = true; }},
        {"--timing", [](ReplayOptions& o) { o.timing = true; }},
        {"--realtime", [](ReplayOptions& o) { o.realtime = true; }},
        {"--help", [](ReplayOptions&) { throw Fail::help(); }},
        {"-h", [](ReplayOptions&) { throw Fail::help(); }},
    };
    // clang-format on
    // clang-format off
    static const std::map<std::string, Valued, std::less<>> valued{
        {"--from",
         [](ReplayOptions& o, const std::string& v) {
             auto source = sourceNamed(v);
             // The message quotes the value as typed, not in the lowered form used for the lookup.
             if (!source) throw Fail::invalid("Unknown --from language: " + v);
             o.source = *source;
         }},
        {"--to",
         [](ReplayOptions& o, const std::string& v) {
             auto target = fromRaw<TargetLanguage>(text::lowercased(v));
             if (!target) throw Fail::invalid("Unknown --to language: " + v);
             o.target = *target;
         }},
        {"--out", [](ReplayOptions& o, const std::string& v) { o.outputDirectory = fileAt(v); }},
        {"--bible-korean", [](ReplayOptions& o, const std::string& v) { o.bibleKorean = text::nfc(v); }},
        {"--bible-english", [](ReplayOptions& o, const std::string& v) { o.bibleEnglish = text::nfc(v); }},
        {"--t3-model",
         [](ReplayOptions& o, const std::string& v) {
             o.t3Model = t3ModelNamed(v);
             // Naming a model also selects the high-performance engine, so --high-performance need
             // not be given with it.
             o.useHighPerformance = true;
         }},
        {"--split-english",
         [](ReplayOptions& o, const std::string& v) {
             auto split = LanguageSplit::parse(v);
             if (!split) throw Fail::invalid("Unknown --split-english variant: " + v);
             o.languageSplit = *split;
             // The split implies Whisper, as the flags for voices and speakers do.
             o.useWhisper = true;
         }},
        {"--vocabulary", [](ReplayOptions& o, const std::string& v) { o.vocabularyExtras = v; }},
        {"--prep",
         [](ReplayOptions& o, const std::string& v) {
             // The full path is what gets stored, while the reader is also given the value as
             // typed, with only its tilde expanded. What it returns is dropped here: the call is
             // made for the exception that a bad file raises.
             fs::path path = fileAt(v);
             readPrepFile(path, expandTilde(v));  // throws with the option's message
             o.prep = path;
         }},
        {"--pack",
         [](ReplayOptions& o, const std::string& v) {
             fs::path path = fileAt(v);
             std::error_code error;
             // Only the presence of a file is tested here; its content is not opened. A folder is
             // refused as well, and the error code keeps a failing lookup from throwing something
             // other than a ParseError.
             if (!fs::exists(path, error) || fs::is_directory(path, error))
                 throw Fail::invalid("--pack: no file at " + expandTilde(v));
             o.pack = path;
         }},
        {"--start",
         [](ReplayOptions& o, const std::string& v) {
             // Positions are kept in seconds, so 41:00 and 2460 both store 2460.
             auto seconds = PlaybackRange::seconds(v);
             if (!seconds) throw Fail::invalid(timeMessage("--start", v));
             o.start = *seconds;
         }},
        {"--duration",
         [](ReplayOptions& o, const std::string& v) {
             auto seconds = PlaybackRange::seconds(v);
             if (!seconds) throw Fail::invalid(timeMessage("--duration", v));
             o.duration = *seconds;
         }},
        {"--input-gain",
         [](ReplayOptions& o, const std::string& v) {
             auto db = number(v);
             // Both limits are included: 24 and -24 pass, 24.5 does not. The empty result is
             // tested first because reading it would be undefined. NaN would slip through the
             // comparison, which is why number() has to refuse it.
             if (!db || std::fabs(*db) > 24) throw Fail::invalid("--input-gain needs dB between -24 and 24: " + v);
             o.inputGainDb = *db;
         }},
        {"--attenuate",
         [](ReplayOptions& o, const std::string& v) {
             auto db = number(v);
             // Only an amount to take away is accepted, so a negative value is an error here
             // although --input-gain allows one. 0 and 60 themselves pass.
             if (!db || *db < 0 || *db > 60) throw Fail::invalid("--attenuate needs dB between 0 and 60: " + v);
             o.attenuateDb = *db;
         }},
    };
    // clang-format on

    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // A second --replay adds its files to those already taken.
        if (argument == "--replay") {
            // The recordings stand directly after --replay, up to the next "--" option.
            while (i + 1 < arguments.size() && !arguments[i + 1].starts_with("--")) {
                // Moves the index of the outer loop along, so the files are not looked up as
                // options afterwards. With "--replay a.mp3 b.mp3 --to ko" the index goes from 0 to
                // 2 here, and the outer loop continues at 3 with "--to".
                options.files.push_back(fileAt(arguments[++i]));
            }
            continue;
        }
        if (auto flag = flags.find(argument); flag != flags.end()) {
            flag->second(options);
            continue;
        }
        auto option = valued.find(argument);
        // This also catches a recording that does not directly follow --replay: in "--replay a.mp3
        // --timing b.mp3" the last argument is reported as an unknown option.
        if (option == valued.end()) throw Fail::invalid("Unknown option: " + argument);
        if (i + 1 >= arguments.size()) throw Fail::invalid(argument + " needs a value.");
        // The next argument is the value whatever it looks like, which lets "--input-gain -6" pass
        // a negative number. The increment keeps the loop from reading the value again as an
        // option.
        option->second(options, arguments[++i]);
    }

    if (options.files.empty()) throw Fail::invalid("--replay needs at least one file.");
    // One unsupported file refuses the whole command line, so no run starts with only some of its
    // recordings.
    for (const auto& file : options.files) {
        if (!MediaFile::isSupported(file)) throw Fail::invalid("Not an MP3, MP4, M4A, or WAV file: " + file.string());
    }
    // The pair can be judged only now, since --from and --to may come in either order and either
    // may be left at its default. "--from en" alone is tested as English to English.
    auto targets = TranslationDirection::allowedTargets(options.source);
    auto replayOnly = TranslationDirection::replayOnlyTargets(options.source);
    // Targets offered only in replay are added to this local list, so they pass here without
    // joining the list of allowed targets.
    targets.insert(targets.end(), replayOnly.begin(), replayOnly.end());
    if (std::find(targets.begin(), targets.end(), options.target) == targets.end()) {
        throw Fail::invalid("Cannot translate " + std::string(displayName(options.source)) + " to " +
                            std::string(displayName(options.target)) + ".");
    }
    return options;
}

}  // namespace cantavo
