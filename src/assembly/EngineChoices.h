#pragma once
// What a session's engines are assembled from: the choices of the main window (or of a replay's
// command line), as plain values.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "engines/LanguageSplit.h"
#include "engines/SpeechEngine.h"
#include "engines/TranslationEngine.h"
#include "language/Languages.h"
#include "sermon/SermonPrep.h"

namespace cantavo {

class LanguagePack;

struct EngineChoices {
    // Who tells the voices apart for the enhanced recognizer.
    enum class Speakers {
        separation,  // the speaker separation, its diarizer loaded when a run first asks for it
        diarizer,    // a speaker timeline over the diarizer, loaded now
        voices,      // the speaker voice engine (it has no runtime on this computer)
    };

    // The recognizer. The standard streaming recognizer is loaded in every case: it hears until
    // another takes over and is the pipeline's fallback.
    SpeechEngine speech = SpeechEngine::standard;
    // With the standard engine: the plain Whisper recognizer in its place.
    bool plainWhisper = false;
    // The enhanced recognizer's: the sermon terms as its prompt, mixed-language decoding, speakers.
    bool usesPrompt = false;
    std::optional<LanguageSplit> languageSplit;
    Speakers speakers = Speakers::separation;

    SourceLanguage source = SourceLanguage::koreanInterpreted;
    TargetLanguage target = TargetLanguage::english;

    // The translation tier. Advanced falls back to standard where no runtime here runs its model.
    TranslationEngine translation = TranslationEngine::advanced;
    // The high-performance model from this local folder, its files not checked.
    std::optional<std::filesystem::path> highPerformanceFolder;

    // Choices of the model loader, which take effect when the assembly makes its own loader:
    // the enhanced speech engine on the GPU (none: the settings, else this computer's default),
    // and the high-performance model from this model-hub repository (its files checked).
    std::optional<bool> speechOnGPU;
    std::optional<std::string> highPerformanceRepository;

    // The language pack of the session; none: the empty pack.
    std::shared_ptr<const LanguagePack> pack;

    // The Bible lookup: on or off (the library is opened either way), the versions chosen for
    // Korean and English captions (none: the library's own choice), whether it queues verses,
    // and the church group whose Bible folder is searched first.
    struct Bible {
        bool on = true;
        std::optional<std::string> korean;
        std::optional<std::string> english;
        bool queues = false;
        std::optional<std::string> group;
    };
    Bible bible;

    // The operator's sermon preparation; none: none.
    std::optional<SermonPrep> prep;
    // The operator's extra recognizer terms as typed ("" for none); none: those the application saved.
    std::optional<std::string> vocabularyExtras;
};

}  // namespace cantavo
