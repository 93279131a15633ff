#pragma once
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "engines/LanguageSplit.h"
#include "engines/SpeechEngine.h"
#include "language/Languages.h"

namespace cantavo {

class Settings;

// Recovers the preacher's Korean that the enhanced recognizer loses under the interpreter's
// English: while the operator's setting is on and the run is a Korean sermon with an English
// interpreter, it supplies a fixed language split to the recognizer's sessions. The application
// shares one instance; a run takes the setting as it stands when the run starts.
class KoreanRecovery {
public:
    static constexpr std::string_view kSettingKey = "recoversKoreanOverInterpreter";
    // "lost,bar,win3"
    static const LanguageSplit& fixedSplit();

    // `isOn` answers whether the operator's setting is on; it is asked at each run start.
    explicit KoreanRecovery(std::function<bool()> isOn);
    // A recovery that reads the setting from the store each time.
    static std::function<bool()> readingSetting(const Settings& store);

    // The stored setting; a missing or non-Boolean value counts as off.
    static bool isEnabled(const Settings& store);

    // At every start of a recognition run: the fixed split for a Korean sermon with an English
    // interpreter while the setting is on, none otherwise.
    void beginRun(SourceLanguage source);
    // The split of the current run.
    std::optional<LanguageSplit> split() const;

    // The session log's header line; none while the setting is off.
    static std::optional<std::string> headerLine(bool on, SourceLanguage source, SpeechEngine speech);

private:
    std::function<bool()> isOn_;
    mutable std::mutex lock_;
    std::optional<LanguageSplit> split_;
};

}  // namespace cantavo
