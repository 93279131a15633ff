/*
 * Writes usage events as one JSON text and collects the timings of a session. batch() turns each
 * event into an object through the objectOf() overload for its type and writes the list under
 * "events". SessionMetrics works apart from that: translated() records translation times, and
 * captionShown() takes a line out of pendingLines by its ID and turns its times into two lags. A
 * line leaves pendingLines when its caption is shown or when it is dropped.
 */
#include "uploads/UsageData.h"

#include <cmath>

#include <nlohmann/json.hpp>

#include "core/Dates.h"
#include "core/Error.h"
#include "core/JsonWriter.h"
#include "core/Percentile.h"

namespace cantavo {
namespace {

using nlohmann::json;

// Leaves the key out when there is no value, so a reader can tell "not measured" from zero.
// Presence is what is tested: a stored 0 or false is still written.
template <class T>
void put(json& object, const char* key, const std::optional<T>& value) {
    if (value) object[key] = *value;
}

json objectOf(const UsageData::AppEvent& e) {
    // The JSON library makes an object of a braced list only when every element is a pair that
    // starts with a string; otherwise the whole list becomes an array.
    return {{"type", e.type},
            {"time", dates::iso8601(e.time)},
            {"appVersion", e.appVersion},
            {"build", e.build},
            {"macOS", e.macOS},
            {"model", e.model},
            {"memoryGB", e.memoryGB},
            {"chip", e.chip},
            {"performanceCores", e.performanceCores},
            {"efficiencyCores", e.efficiencyCores},
            {"gpuCores", e.gpuCores},
            {"pack", e.pack}};
}

json objectOf(const LoadEvent& e) {
    return {{"type", e.type},     {"time", dates::iso8601(e.time)}, {"appVersion", e.appVersion},
            {"engine", e.engine}, {"seconds", e.seconds},           {"downloaded", e.downloaded}};
}

json objectOf(const PingEvent& e) {
    return {{"type", e.type},
            {"time", dates::iso8601(e.time)},
            {"appVersion", e.appVersion},
            {"build", e.build},
            {"pack", e.pack}};
}

json objectOf(const UsageData::SessionEvent& e) {
    json o = {{"type", e.type},
              {"time", dates::iso8601(e.time)},
              {"appVersion", e.appVersion},
              {"minutes", e.minutes},
              {"input", e.input},
              {"from", e.from},
              {"to", e.to},
              {"speech", e.speech},
              {"translation", e.translation},
              {"lines", e.lines},
              {"captioned", e.captioned},
              {"untranslated", e.untranslated},
              {"failed", e.failed},
              {"interpreterLines", e.interpreterLines},
              {"pack", e.pack}};
    // From here on the values are optional and a missing one leaves no key, unlike the fields
    // above, which are in every session event.
    put(o, "recognitionMs", e.recognitionMs);
    put(o, "recognitionP95Ms", e.recognitionP95Ms);
    put(o, "translationMs", e.translationMs);
    put(o, "translationP95Ms", e.translationP95Ms);
    put(o, "slowTranslations", e.slowTranslations);
    put(o, "stalledTranslations", e.stalledTranslations);
    put(o, "corrected", e.corrected);
    put(o, "retried", e.retried);
    put(o, "onBattery", e.onBattery);
    put(o, "lowPower", e.lowPower);
    put(o, "thermal", e.thermal);
    put(o, "soundMinutes", e.soundMinutes);
    put(o, "soundSpeechDown", e.soundSpeechDown);
    put(o, "soundNoiseDown", e.soundNoiseDown);
    put(o, "soundSnrDb", e.soundSnrDb);
    put(o, "soundSnrLowDb", e.soundSnrLowDb);
    put(o, "soundPoorMinutes", e.soundPoorMinutes);
    put(o, "soundFairMinutes", e.soundFairMinutes);
    put(o, "soundNoSignalMinutes", e.soundNoSignalMinutes);
    put(o, "soundClipMinutes", e.soundClipMinutes);
    put(o, "soundHumMinutes", e.soundHumMinutes);
    put(o, "soundHumHz", e.soundHumHz);
    put(o, "soundSilentInputMinutes", e.soundSilentInputMinutes);
    put(o, "soundInputFormat", e.soundInputFormat);
    put(o, "recordingFormat", e.recordingFormat);
    put(o, "memoryLoadedGB", e.memoryLoadedGB);
    put(o, "memoryPeakGB", e.memoryPeakGB);
    put(o, "memoryEndGB", e.memoryEndGB);
    put(o, "memoryPeakPct", e.memoryPeakPct);
    put(o, "memoryPressure", e.memoryPressure);
    put(o, "swapPeakGB", e.swapPeakGB);
    put(o, "translationMsFirst15", e.translationMsFirst15);
    put(o, "translationMsLast15", e.translationMsLast15);
    put(o, "recognitionMsFirst15", e.recognitionMsFirst15);
    put(o, "recognitionMsLast15", e.recognitionMsLast15);
    put(o, "captionLagMs", e.captionLagMs);
    put(o, "captionLagP95Ms", e.captionLagP95Ms);
    put(o, "captionStartLagMs", e.captionStartLagMs);
    return o;
}

}  // namespace

std::string UsageData::batch(const std::vector<Event>& events) {
    json list = json::array();
    for (const Event& event : events) {
        // The overload is chosen at compile time for each type the variant can hold, so a new
        // event type without its own objectOf() does not compile.
        list.push_back(std::visit([](const auto& e) { return objectOf(e); }, event));
    }
    try {
        // The batch is written as one text, so a single event that cannot be written costs all the
        // others with it. No events give an empty list, not an error.
        return writeJson(json{{"events", std::move(list)}}, {.sortKeys = true});
    } catch (const Error&) {
        // Lost, as the caller accepts: a batch of usage data is never worth an error.
        return kEmptyBatch;
    }
}

// Each time is kept twice, alone and with its moment, in the same order. `retried` counts
// translations that needed a retry, not the retries: two entries in `retries` still add 1.
void UsageData::SessionMetrics::translated(int milliseconds, const std::vector<std::string>& retries, Date at) {
    translationMs.push_back(milliseconds);
    translationTimed.push_back({at, milliseconds});
    if (!retries.empty()) retried += 1;
}

// An unknown ID is ignored. A known one is removed before any check, so a line gives at most one
// pair of lags even when its caption is shown again.
void UsageData::SessionMetrics::captionShown(const Uuid& id, double wall) {
    auto found = pendingLines.find(id);
    if (found == pendingLines.end()) return;
    // A copy, because erasing the entry would leave a reference to it dangling.
    const PendingLine line = found->second;
    pendingLines.erase(found);
    if (line.start > line.end) return;
    // Only the difference of start and end is used, so they need not share a clock with the wall
    // times.
    const double length = line.end - line.start;
    // Recognition began when the utterance ended.
    const double ended = line.lineWall - line.recognitionMs / 1000.0;
    // The first lag runs from the middle of the utterance, the second from its beginning. With
    // start 10, end 14, lineWall 1000, recognitionMs 500 and wall 1001.5, the utterance ended at
    // 999.5; its middle was 997.5 and its beginning 995.5, which gives 4,000 ms and 6,000 ms.
    const auto lag = static_cast<long long>(std::llround((wall - (ended - length / 2)) * 1000));
    const auto startLag = static_cast<long long>(std::llround((wall - (ended - length)) * 1000));
    // A negative lag would mean a caption shown before its words were spoken. Both values are
    // dropped together, so the two lists get their entries in pairs.
    if (lag < 0 || startLag < 0) return;
    captionLagMs.push_back(static_cast<int>(lag));
    captionStartLagMs.push_back(static_cast<int>(startLag));
}

// Forgets a line without recording a lag; an ID that is not pending does nothing.
void UsageData::SessionMetrics::dropPendingLine(const Uuid& id) { pendingLines.erase(id); }

std::optional<int> UsageData::SessionMetrics::percentile(const std::vector<int>& values, double p) {
    return nearestRankPercentile(values, p);
}

// The GPU flag has no effect for the standard engine. Every other engine gets a whisper label, so
// one added to SpeechEngine needs its own case here.
std::string UsageData::speechLabel(SpeechEngine engine, bool onGPU) {
    if (engine == SpeechEngine::standard) return "standard";
    return onGPU ? "whisper-gpu" : "whisper";
}

}  // namespace cantavo
