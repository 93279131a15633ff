#pragma once
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "checks/HealthEvents.h"
#include "checks/MemoryMonitor.h"
#include "checks/SoundCheck.h"
#include "core/Time.h"
#include "core/Uuid.h"
#include "engines/SpeechEngine.h"

namespace cantavo {

// Usage data: the records of the events sent to the maker's service when the user agrees.
struct UsageData {
    // How one captioning session performed, gathered while captions ran.
    struct SessionMetrics {
        using Timed = MemoryMonitor::Timed;
        // A recognised line whose translation has not arrived yet.
        struct PendingLine {
            double start = 0;  // the utterance, seconds of session audio
            double end = 0;
            int recognitionMs = 0;
            double lineWall = 0;  // when the line was recorded, seconds since 2001-01-01 UTC
            bool operator==(const PendingLine&) const = default;
        };

        std::vector<int> recognitionMs;      // per recognised line
        std::vector<int> translationMs;      // per translated line
        std::vector<int> captionLagMs;       // from the middle of the utterance to its caption
        std::vector<int> captionStartLagMs;  // from the start of the utterance to its caption
        int corrected = 0;                   // lines the corrections changed
        int retried = 0;                     // translations that needed a retry
        std::optional<MacConditions> conditions;
        std::vector<Timed> recognitionTimed;
        std::vector<Timed> translationTimed;
        std::map<Uuid, PendingLine> pendingLines;
        std::vector<MemoryMonitor::Sample> memorySamples;
        MemoryMonitor::Pressure announcedPressure = MemoryMonitor::Pressure::normal;
        std::optional<SoundCheck::SessionSummary> sound;
        std::optional<std::string> recordingFormat;  // e.g. "float32-1ch-16000"; none when not recorded

        bool operator==(const SessionMetrics&) const = default;

        // A translation of `milliseconds` arrived at `at`, after the retries noted.
        void translated(int milliseconds, const std::vector<std::string>& retries, Date at);
        // The translation of line `id` is shown at `wall` (seconds since 2001-01-01 UTC): its caption
        // lags from the middle and from the start of the utterance are recorded. Nothing for a line
        // not pending, one whose start lies after its end, or a negative lag.
        void captionShown(const Uuid& id, double wall);
        // Line `id` gets no translation.
        void dropPendingLine(const Uuid& id);
        // The nearest-rank percentile (0.5 the median); none for no values.
        static std::optional<int> percentile(const std::vector<int>& values, double p);
    };

    // The "session" usage event: one per captioning session. Optional figures are left out of
    // the event when they have no value.
    struct SessionEvent {
        std::string type = "session";
        Date time;  // when the session started
        std::string appVersion;
        double minutes = 0;
        std::string input;
        std::string from;
        std::string to;
        std::string speech;
        std::string translation;
        int lines = 0;
        int captioned = 0;
        int untranslated = 0;
        int failed = 0;
        int interpreterLines = 0;
        std::string pack;
        std::optional<int> recognitionMs;
        std::optional<int> recognitionP95Ms;
        std::optional<int> translationMs;
        std::optional<int> translationP95Ms;
        std::optional<int> slowTranslations;
        std::optional<int> stalledTranslations;
        std::optional<int> corrected;
        std::optional<int> retried;
        std::optional<bool> onBattery;
        std::optional<bool> lowPower;
        std::optional<std::string> thermal;
        std::optional<int> soundMinutes;
        std::optional<double> soundSpeechDown;
        std::optional<double> soundNoiseDown;
        std::optional<double> soundSnrDb;
        std::optional<double> soundSnrLowDb;
        std::optional<int> soundPoorMinutes;
        std::optional<int> soundFairMinutes;
        std::optional<int> soundNoSignalMinutes;
        std::optional<int> soundClipMinutes;
        std::optional<int> soundHumMinutes;
        std::optional<int> soundHumHz;
        std::optional<int> soundSilentInputMinutes;
        std::optional<std::string> soundInputFormat;
        std::optional<std::string> recordingFormat;
        std::optional<double> memoryLoadedGB;
        std::optional<double> memoryPeakGB;
        std::optional<double> memoryEndGB;
        std::optional<int> memoryPeakPct;
        std::optional<std::string> memoryPressure;
        std::optional<double> swapPeakGB;
        std::optional<int> translationMsFirst15;
        std::optional<int> translationMsLast15;
        std::optional<int> recognitionMsFirst15;
        std::optional<int> recognitionMsLast15;
        std::optional<int> captionLagMs;
        std::optional<int> captionLagP95Ms;
        std::optional<int> captionStartLagMs;

        bool operator==(const SessionEvent&) const = default;
    };

    // The "app" usage event: one per launch, describing this computer. `macOS` keeps its name on
    // the wire; here it holds the distribution.
    struct AppEvent {
        std::string type = "app";
        Date time;
        std::string appVersion;
        std::string build;
        std::string macOS;
        std::string model;
        int memoryGB = 0;
        std::string chip;
        int performanceCores = 0;
        int efficiencyCores = 0;
        int gpuCores = 0;
        std::string pack;

        bool operator==(const AppEvent&) const = default;
    };

    // "ping", once an hour, and "load", once per engine load: made by the health checks.
    using PingEvent = ::cantavo::PingEvent;
    using LoadEvent = ::cantavo::LoadEvent;

    // Any of the four, as a batch holds them.
    using Event = std::variant<AppEvent, LoadEvent, PingEvent, SessionEvent>;

    // The batch document {"events":[...]} of the events in order, as UTF-8: every object's keys
    // sorted, an optional figure without a value left out, dates as "2026-03-01T10:15:30Z" (UTC,
    // whole seconds). A batch that cannot be written (a number that is not finite) is the empty
    // batch, {"events":[]}.
    static std::string batch(const std::vector<Event>& events);
    static constexpr const char* kEmptyBatch = R"({"events":[]})";

    // "standard"; "whisper", or "whisper-gpu" when the enhanced speech models run on the GPU.
    static std::string speechLabel(SpeechEngine engine, bool onGPU);
};

}  // namespace cantavo
