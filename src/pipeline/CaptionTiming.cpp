/*
 * Collects when utterances were cut, what detections found and when caption lines moved through
 * translation, then writes it all as one JSON record per line. Transcription and detection counts
 * build up between resetCounters() and record(), which copies them into the utterance being
 * stored. A line must be shown before its later times can be attached, since these are matched by
 * its id. One lock guards the lists and counters, and readers get copies. The toJson functions and
 * their From counterparts share key names, and a record that does not fit raises BadRecord.
 */
#include "pipeline/CaptionTiming.h"

#include <charconv>
#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

#include "core/Error.h"
#include "core/JsonWriter.h"

namespace cantavo {
namespace {

// A 32-bit value as the number its own shortest text reads (0.1f as 0.1, not 0.100000001).
double widened(float value) {
    // Infinity and NaN pass through unchanged here and become null later, in nullNonFinite().
    if (!std::isfinite(value)) return static_cast<double>(value);
    char buffer[32];
    // to_chars without a precision gives the shortest text that reads back as the same float, and
    // reading that text as a double gives the tidy number.
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, value);
    double out = 0;
    std::from_chars(buffer, written.ptr, out);
    return out;
}

// A number JSON cannot hold (infinity, NaN) is written as null, so that every line of the report
// stays valid JSON and keeps the record's other fields.
void nullNonFinite(nlohmann::json& value) {
    if (value.is_number_float() && !std::isfinite(value.get<double>())) {
        value = nullptr;
    } else if (value.is_structured()) {
        // Iterating an object by reference visits its values, so nested numbers are replaced in
        // place.
        for (auto& item : value) nullNonFinite(item);
    }
}

// {"<key>":<record>}.
std::string reportLine(const char* key, nlohmann::json record) {
    // The record was taken by value, so the replacement does not reach the caller's object. The
    // key is inserted without escaping and must therefore be a plain word.
    nullNonFinite(record);
    return std::string("{\"") + key +
           "\":" + writeJson(record, JsonWriteOptions{.sortKeys = true, .escapeSlash = false}) + "}";
}

// An empty value leaves the key out rather than writing null; optional() reads either form as no
// value.
template <class T>
void putOptional(nlohmann::json& json, const char* key, const std::optional<T>& value) {
    if (value) json[key] = *value;
}

// Readers of one key of a record; a missing key or a value of another kind is a BadRecord.
const nlohmann::json& field(const nlohmann::json& record, const char* key) {
    // Uses find() because nlohmann's operator[] on a const object requires the key to exist. The
    // reference returned points into the record and is valid only as long as the record is.
    auto it = record.find(key);
    if (it == record.end()) throw CaptionTiming::BadRecord(std::string("The key \"") + key + "\" is missing.");
    return *it;
}

CaptionTiming::BadRecord wrongKind(const char* key, const char* kind) {
    return CaptionTiming::BadRecord(std::string("The value of \"") + key + "\" is not " + kind + ".");
}

double number(const nlohmann::json& record, const char* key) {
    const nlohmann::json& value = field(record, key);
    // Whole numbers pass too, so 12 reads as 12.0.
    if (!value.is_number()) throw wrongKind(key, "a number");
    return value.get<double>();
}

float number32(const nlohmann::json& record, const char* key) {
    const double d = number(record, key);
    // Converting a double beyond the float range is undefined, so 1e39 is refused before the cast,
    // as is -1e39 through fabs.
    if (std::fabs(d) > std::numeric_limits<float>::max()) throw wrongKind(key, "a 32-bit number");
    return static_cast<float>(d);
}

std::int64_t integer(const nlohmann::json& record, const char* key) {
    const nlohmann::json& value = field(record, key);
    // Has to come before the general integer check, which is also true for unsigned values. The
    // parser stores non-negative whole numbers as unsigned, and one above 9223372036854775807
    // would turn negative in the cast. A number written as 12.0 is a float and is refused below.
    if (value.is_number_unsigned()) {
        if (value.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            throw wrongKind(key, "a whole number in range");
        }
        return static_cast<std::int64_t>(value.get<std::uint64_t>());
    }
    if (!value.is_number_integer()) throw wrongKind(key, "a whole number");
    return value.get<std::int64_t>();
}

std::string text(const nlohmann::json& record, const char* key) {
    const nlohmann::json& value = field(record, key);
    if (!value.is_string()) throw wrongKind(key, "a text");
    return value.get<std::string>();
}

bool flag(const nlohmann::json& record, const char* key) {
    const nlohmann::json& value = field(record, key);
    if (!value.is_boolean()) throw wrongKind(key, "true or false");
    return value.get<bool>();
}

// An optional key: absent or null gives no value.
template <class Read>
auto optional(const nlohmann::json& record, const char* key, Read read) -> std::optional<decltype(read(record, key))> {
    // Only absence and null are forgiven; a present value of the wrong kind still throws from the
    // reader passed in.
    auto it = record.find(key);
    if (it == record.end() || it->is_null()) return std::nullopt;
    return read(record, key);
}

// Reads a record, checking first that it is an object.
template <class Read>
auto reading(const char* kind, const nlohmann::json& json, Read read) {
    // Without this check an array or a plain value would be reported as having a missing key,
    // because find() matches nothing in it.
    if (!json.is_object()) throw CaptionTiming::BadRecord(std::string("A timing ") + kind + " is not a JSON object.");
    return read();
}

}  // namespace

CaptionTiming::Utterance CaptionTiming::Utterance::at(std::int64_t audioSamples, int windows, const CutPause& cut,
                                                      double cutWall, std::int64_t decodeMs) {
    // Works in windows of 512 samples at 16,000 samples a second, 0.032 s each. For 160,000
    // samples, 100 windows and 25 silent ones, the cut is at 10.0 s, the pause is 0.8 s or 800 ms,
    // speech ended at 9.2 s and the utterance lasts 3.2 s. The transcription and detection counts
    // are left for record() to fill in.
    Utterance u;
    u.cut = static_cast<double>(audioSamples) / 16'000.0;
    const double pause = cut.silentWindows * 0.032;
    u.speechEnd = u.cut - pause;
    // Rounded because multiples of 0.032 are not exact in binary, and truncating could lose a
    // millisecond.
    u.pauseMs = std::llround(pause * 1000);
    u.seconds = windows * 512 / 16'000.0;
    u.cutWall = cutWall;
    u.decodeMs = decodeMs;
    u.rule = std::string(rawValue(cut.rule));
    return u;
}

void CaptionTiming::addDetection(Detection detection) {
    std::lock_guard guard(lock_);
    // The current size is the index the next recorded utterance will get: with two stored, the
    // detection is tagged 2. Detections therefore have to be added before record() is called for
    // their utterance.
    detection.utterance = static_cast<std::int64_t>(utterances_.size());
    detections_.push_back(std::move(detection));
}

void CaptionTiming::addDeferred(std::int64_t ms) {
    std::lock_guard guard(lock_);
    // The delay is added to the utterance recorded last, and several delays sum up. Before the
    // first utterance it is dropped.
    if (!utterances_.empty()) utterances_.back().deferredMs += ms;
}

// Call this at the start of an utterance's work. record() does not clear the counters, so without
// a reset the next utterance would also include the earlier counts.
void CaptionTiming::resetCounters() {
    std::lock_guard guard(lock_);
    transcribes_ = 0;
    transcribeMs_ = 0;
    detects_ = 0;
    detectMs_ = 0;
}

void CaptionTiming::countTranscription(double ms) {
    std::lock_guard guard(lock_);
    ++transcribes_;
    transcribeMs_ += ms;
}

void CaptionTiming::countDetection(double ms) {
    std::lock_guard guard(lock_);
    ++detects_;
    detectMs_ += ms;
}

void CaptionTiming::record(Utterance utterance) {
    std::lock_guard guard(lock_);
    utterance.transcribes = transcribes_;
    // The cast drops the fraction of the sum, so 12.9 is stored as 12. It is applied to the total,
    // not to each measurement, so small parts are not lost one by one.
    utterance.transcribeMs = static_cast<std::int64_t>(transcribeMs_);
    utterance.detects = detects_;
    utterance.detectMs = static_cast<std::int64_t>(detectMs_);
    utterances_.push_back(std::move(utterance));
}

void CaptionTiming::lineShown(Line line) {
    std::lock_guard guard(lock_);
    // Only the later calls set these times, so values that arrive with the line are discarded.
    // Showing an id again replaces its record and clears the times it had gathered.
    line.queuedWall.reset();
    line.beganWall.reset();
    line.endedWall.reset();
    // Copied first, because the line is moved away before the id is needed for order_.
    const std::string id = line.id;
    // The second member is true only for a new id, so a line shown again keeps its first place in
    // the report and appears once.
    if (lines_.insert_or_assign(id, std::move(line)).second) order_.push_back(id);
}

// The member pointer chooses which time to set, letting three events share one lookup under the
// lock. An unknown id is ignored, and a repeated event overwrites the earlier time.
void CaptionTiming::update(const std::string& id, std::optional<double> Line::*field, double wall) {
    std::lock_guard guard(lock_);
    auto it = lines_.find(id);
    if (it != lines_.end()) it->second.*field = wall;
}

void CaptionTiming::lineQueued(const std::string& id, double wall) { update(id, &Line::queuedWall, wall); }
void CaptionTiming::translationBegan(const std::string& id, double wall) { update(id, &Line::beganWall, wall); }
void CaptionTiming::translationEnded(const std::string& id, double wall) { update(id, &Line::endedWall, wall); }

// Returns a copy made under the lock, so the caller can go through it while recording continues.
std::vector<CaptionTiming::Utterance> CaptionTiming::utterances() const {
    std::lock_guard guard(lock_);
    return utterances_;
}

std::vector<CaptionTiming::Detection> CaptionTiming::detections() const {
    std::lock_guard guard(lock_);
    return detections_;
}

std::optional<CaptionTiming::Line> CaptionTiming::line(const std::string& id) const {
    std::lock_guard guard(lock_);
    auto it = lines_.find(id);
    if (it == lines_.end()) return std::nullopt;
    return it->second;
}

std::string CaptionTiming::jsonLines() const {
    // Held for the whole report, so its records belong to one moment. Utterances come first in
    // recorded order, so a detection's "utterance" number is the zero-based position of its
    // utterance line. Caption lines follow in the order first shown.
    std::lock_guard guard(lock_);
    std::string out;
    for (const Utterance& u : utterances_) out += reportLine("utterance", toJson(u)) + "\n";
    for (const Detection& d : detections_) out += reportLine("detection", toJson(d)) + "\n";
    for (const std::string& id : order_) {
        auto it = lines_.find(id);
        if (it != lines_.end()) out += reportLine("line", toJson(it->second)) + "\n";
    }
    // A report without records is a single line break, not an empty text.
    if (out.empty()) out.push_back('\n');
    return out;
}

// nlohmann turns a braced list of pairs that start with a string into an object. Changing a key
// here also needs the same change in utteranceFrom(), which requires each of them.
nlohmann::json CaptionTiming::toJson(const Utterance& u) {
    return {{"cut", u.cut},
            {"speechEnd", u.speechEnd},
            {"pauseMs", u.pauseMs},
            {"seconds", u.seconds},
            {"cutWall", u.cutWall},
            {"decodeMs", u.decodeMs},
            {"deferredMs", u.deferredMs},
            {"transcribes", u.transcribes},
            {"transcribeMs", u.transcribeMs},
            {"detects", u.detects},
            {"detectMs", u.detectMs},
            {"rule", u.rule}};
}

// The 32-bit values go through widened(), so the report shows 0.1 and not the longer digits of a
// direct conversion.
nlohmann::json CaptionTiming::toJson(const Detection& d) {
    return {{"start", widened(d.start)},       {"end", widened(d.end)},   {"logprob", widened(d.logprob)},
            {"noSpeech", widened(d.noSpeech)}, {"text", d.text},          {"fromEnd", d.fromEnd},
            {"segments", d.segments},          {"language", d.language},  {"korean", widened(d.korean)},
            {"english", widened(d.english)},   {"utterance", d.utterance}};
}

nlohmann::json CaptionTiming::toJson(const Line& line) {
    nlohmann::json out = {{"id", line.id},
                          {"start", line.start},
                          {"end", line.end},
                          {"lineWall", line.lineWall},
                          {"translates", line.translates},
                          {"text", line.text}};
    // A missing time shows that the line did not reach that step, or that none was given for it.
    putOptional(out, "speechEnd", line.speechEnd);
    putOptional(out, "recognitionMs", line.recognitionMs);
    putOptional(out, "queuedWall", line.queuedWall);
    putOptional(out, "beganWall", line.beganWall);
    putOptional(out, "endedWall", line.endedWall);
    return out;
}

CaptionTiming::Utterance CaptionTiming::utteranceFrom(const nlohmann::json& json) {
    return reading("utterance", json, [&] {
        Utterance u;
        u.cut = number(json, "cut");
        u.speechEnd = number(json, "speechEnd");
        u.pauseMs = integer(json, "pauseMs");
        u.seconds = number(json, "seconds");
        u.cutWall = number(json, "cutWall");
        u.decodeMs = integer(json, "decodeMs");
        u.deferredMs = integer(json, "deferredMs");
        u.transcribes = integer(json, "transcribes");
        u.transcribeMs = integer(json, "transcribeMs");
        u.detects = integer(json, "detects");
        u.detectMs = integer(json, "detectMs");
        u.rule = text(json, "rule");
        return u;
    });
}

CaptionTiming::Detection CaptionTiming::detectionFrom(const nlohmann::json& json) {
    return reading("detection", json, [&] {
        Detection d;
        // Values written by toJson() as short decimals return to the same float here.
        d.start = number32(json, "start");
        d.end = number32(json, "end");
        d.logprob = number32(json, "logprob");
        d.noSpeech = number32(json, "noSpeech");
        d.text = text(json, "text");
        d.fromEnd = integer(json, "fromEnd");
        d.segments = integer(json, "segments");
        d.language = text(json, "language");
        d.korean = number32(json, "korean");
        d.english = number32(json, "english");
        d.utterance = integer(json, "utterance");
        return d;
    });
}

CaptionTiming::Line CaptionTiming::lineFrom(const nlohmann::json& json) {
    return reading("line", json, [&] {
        Line line;
        line.id = text(json, "id");
        line.start = number(json, "start");
        line.end = number(json, "end");
        // The five optional fields mirror the putOptional() calls in toJson(). The times read here
        // would be lost if the line were passed to lineShown(), which clears the queued, began and
        // ended times.
        line.speechEnd = optional(json, "speechEnd", number);
        line.recognitionMs = optional(json, "recognitionMs", integer);
        line.lineWall = number(json, "lineWall");
        line.queuedWall = optional(json, "queuedWall", number);
        line.beganWall = optional(json, "beganWall", number);
        line.endedWall = optional(json, "endedWall", number);
        line.translates = flag(json, "translates");
        line.text = text(json, "text");
        return line;
    });
}

}  // namespace cantavo
