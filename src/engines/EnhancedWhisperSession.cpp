// One utterance of the enhanced recognizer: collecting and decoding its audio, the retry, and the
// interpreted and mixed-language lines (the interpreter's English at the end of a Korean line, the
// Korean the decode dropped, the speaker judge, the language split, English-interpreter lines and
// segments of a third language).
#include "engines/EnhancedWhisperSession.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

#include "core/Text.h"
#include "engines/DecodeScope.h"
#include "engines/DecodeTimings.h"
#include "engines/EnhancedSpeechHealth.h"
#include "engines/ErrorText.h"
#include "engines/LanguageIdentification.h"
#include "engines/RecognitionActivity.h"
#include "engines/WhisperDecoding.h"
#include "engines/WhisperRecognizer.h"

namespace cantavo {
namespace {

using Session = EnhancedWhisperRecognizer::EnhancedWhisperSession;
using Voice = SpeakerJudge::Voice;

// Samples per second: dividing a sample count by it gives seconds, so 480'000 samples are 30 s.
constexpr double kSampleRate = 16000;
// Detections spent on teaching a judge that is not ready yet, per line.
constexpr std::size_t kTeachingDetections = 3;
// In English-interpreter lines: English at this confidence is taken as it is, Korean must beat
// English by the margin, and the preacher's English below the floor is checked for Korean.
constexpr float kConfidentEnglish = -0.15f;
constexpr float kKoreanMargin = 0.03f;
constexpr float kDoubtfulEnglish = -0.7f;

// The steady clock never runs backwards, so a change of the system time cannot distort a measured
// duration.
double millisecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Counts one model call as a running caption recognition for as long as it lasts.
class ActivityScope {
public:
    // The count is raised here and lowered in the destructor, so it also drops when the model call
    // throws. Copying is deleted because a second destructor would lower it twice.
    ActivityScope() { RecognitionActivity::shared().begin(RecognitionActivity::Kind::captions); }
    ~ActivityScope() { RecognitionActivity::shared().end(RecognitionActivity::Kind::captions); }
    ActivityScope(const ActivityScope&) = delete;
    ActivityScope& operator=(const ActivityScope&) = delete;
};

// Turns a log probability back into a value from 0 to 1, so -0.69 gives about 0.5. A language the
// detection did not list counts as 0.
float probability(const std::map<std::string, float>& logProbs, const std::string& language) {
    auto it = logProbs.find(language);
    return it == logProbs.end() ? 0.0f : std::exp(it->second);
}

// Names a stretch by its bounds rounded to hundredths, such as "1.50-3.25". segmentLanguage stores
// detections under this name and splitByLanguage looks them up, so both must build it here:
// comparing the raw floats could miss on a tiny difference.
std::string key(float start, float end) {
    return text::format("%.2f-%.2f", static_cast<double>(start), static_cast<double>(end));
}

double seconds(const std::vector<float>& samples) { return static_cast<double>(samples.size()) / kSampleRate; }

std::string joined(const std::vector<std::string>& parts, const char* separator) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) out += (i ? separator : "") + parts[i];
    return out;
}

}  // namespace

// ---- The session

EnhancedWhisperRecognizer::EnhancedWhisperSession::EnhancedWhisperSession(const EnhancedWhisperRecognizer& recognizer,
                                                                          std::optional<std::string> language,
                                                                          std::optional<std::vector<int>> prompt)
    : model(recognizer.model),
      language(std::move(language)),
      prompt(std::move(prompt)),
      context_(recognizer.context),
      timings_(recognizer.timings),
      defers_(recognizer.context.defersInterpreterEnglish) {}

std::optional<std::string> EnhancedWhisperRecognizer::EnhancedWhisperSession::push(const std::vector<float>& samples) {
    // The judge is given each block before the buffer is trimmed, so its timeline also covers
    // samples that are dropped below.
    if (speakers) speakers->heard(samples);
    audio.insert(audio.end(), samples.begin(), samples.end());
    // Only the newest maxSamples are kept. With 470,000 held and 20,000 pushed, the oldest 10,000
    // are erased and audioOffset grows by 10,000, which moves base() on by 0.625 s. Without that
    // step, segment times would no longer line up with the judge's positions.
    if (audio.size() > maxSamples) {
        const std::size_t surplus = audio.size() - maxSamples;
        audio.erase(audio.begin(), audio.begin() + static_cast<std::ptrdiff_t>(surplus));
        audioOffset += surplus;
    }
    // No partial text is given while audio arrives; the line comes from finalize.
    return std::nullopt;
}

std::optional<std::string> EnhancedWhisperRecognizer::EnhancedWhisperSession::finalize() {
    if (audio.empty()) return std::nullopt;
    std::vector<float> samples = std::move(audio);
    audio.clear();
    // Results of an earlier decode are cleared first, because the decode below fills the report
    // and the deferred tail only on some of its paths.
    report_.reset();
    deferredTail_.reset();
    deferredFallback_.reset();
    // Must exist before decoding starts: decodeOnce hands this object to the model call that uses
    // the session's own language.
    identification_ = identifies ? std::make_shared<LanguageIdentification>() : nullptr;

    // The Korean-interpreter path does not go through decodeOnce, so it leaves the report unset
    // and passes no identification to the model. Errors that neither path handles reach the
    // caller.
    const std::string line = koreanInterpreter ? decodeWithKoreanInterpreter(samples) : decode(samples, language);
    // The hallucination check sees the line before repeats are collapsed. A line that is empty,
    // rejected or collapsed to nothing ends as no result.
    if (!line.empty() && !WhisperRecognizer::isHallucination(line)) {
        auto collapsed = WhisperRecognizer::collapseRepeats(line);
        if (!collapsed.empty()) return collapsed;
    }
    return std::nullopt;
}

WhisperDecodingOptions EnhancedWhisperRecognizer::EnhancedWhisperSession::greedyOptions(
    const std::optional<std::string>& language) const {
    // The prompt goes only with an explicit "ko". An unset language compares unequal to "ko", so a
    // decode that detects its language gets no prompt, and neither does an English one.
    return WhisperDecoding::greedy(language, language == "ko" ? prompt : std::nullopt);
}

WhisperDecodingOptions EnhancedWhisperRecognizer::EnhancedWhisperSession::retryOptions(
    const std::optional<std::string>& language) const {
    return WhisperDecoding::retry(language, language == "ko" ? prompt : std::nullopt);
}

EnhancedWhisperRecognizer::Decode EnhancedWhisperRecognizer::EnhancedWhisperSession::transcribe(
    const std::vector<float>& samples, const WhisperDecodingOptions& options,
    const std::shared_ptr<LanguageIdentification>& identifying) const {
    // Checked before the activity and timing start, so a refused call is counted in neither.
    if (context_.health && context_.health->stopped()) throw EnhancedSpeechHealth::Stopped();
    std::vector<TranscriptionResult> results;
    {
        // The inner block ends the activity as soon as the model returns or throws, before the
        // results are converted.
        ActivityScope activity;
        const auto start = std::chrono::steady_clock::now();
        DecodeScope scope;
        scope.identification = identifying;
        try {
            results = model->transcribe(samples, options, &scope);
        } catch (const std::exception& e) {
            // A failure is noted for the health check and its time still counted, then passed on.
            // Whether the line survives is decided by the callers, many of which fall back to text
            // they already have.
            if (context_.health) context_.health->note(e);
            if (timings_) timings_->countTranscription(millisecondsSince(start));
            throw;
        }
        if (timings_) timings_->countTranscription(millisecondsSince(start));
    }
    Decode decode;
    std::vector<std::string> texts;
    for (const auto& result : results) {
        texts.push_back(result.text);
        for (const auto& s : result.segments) {
            decode.segments.push_back(Segment{s.start, s.end, s.text, s.avgLogprob, s.noSpeechProb});
            // Written as a negated "both hold" so that a NaN in either value also fails the
            // segment. One failing segment fails the whole decode, since nothing here sets the
            // flag back.
            if (!(s.compressionRatio <= WhisperDecoding::kCompressionLimit &&
                  s.avgLogprob >= WhisperDecoding::kLogprobLimit))
                decode.passed = false;
        }
    }
    decode.text = EnhancedWhisperRecognizer::text(texts);
    decode.language = results.empty() ? "" : results.front().language;
    // A plain mean over segments, whatever their length: -0.2 and -0.6 give -0.4. The guard avoids
    // dividing by zero when nothing was decoded.
    if (!decode.segments.empty()) {
        float sum = 0;
        for (const auto& s : decode.segments) sum += s.logprob;
        decode.logprob = sum / static_cast<float>(decode.segments.size());
    }
    return decode;
}

LanguageDetection EnhancedWhisperRecognizer::EnhancedWhisperSession::detectLanguages(
    const std::vector<float>& samples) const {
    // Follows the same order as transcribe: refuse when stopped, count the activity, time the call
    // on success and on failure, and note an error before rethrowing.
    if (context_.health && context_.health->stopped()) throw EnhancedSpeechHealth::Stopped();
    ActivityScope activity;
    const auto start = std::chrono::steady_clock::now();
    try {
        auto detection = model->detectLanguage(samples);
        if (timings_) timings_->countDetection(millisecondsSince(start));
        return detection;
    } catch (const std::exception& e) {
        if (context_.health) context_.health->note(e);
        if (timings_) timings_->countDetection(millisecondsSince(start));
        throw;
    }
}

EnhancedWhisperRecognizer::EnhancedWhisperSession::Picked EnhancedWhisperRecognizer::EnhancedWhisperSession::pick(
    Decode greedy, const std::vector<float>& samples, const std::optional<std::string>& language,
    const std::shared_ptr<LanguageIdentification>& identifying) const {
    // The retry costs a second model call, so it runs only for a greedy decode that has text but
    // failed its checks.
    if (greedy.text.empty() || greedy.passed) return {std::move(greedy), std::nullopt};
    Decode retry = transcribe(samples, retryOptions(language), identifying);
    if (retry.text.empty()) return {std::move(greedy), std::nullopt};
    // Order of preference: a retry that passes wins, then a failing retry that stays within the
    // audio. Only a failing retry that overran gives way to the greedy decode, and only then is
    // the overrun returned, so a set value tells the callers that the greedy decode was kept.
    if (retry.passed) return {std::move(retry), std::nullopt};
    auto overrun = overran(retry, static_cast<double>(samples.size()) / kSampleRate);
    if (!overrun) return {std::move(retry), std::nullopt};
    return {std::move(greedy), overrun};
}

void EnhancedWhisperRecognizer::EnhancedWhisperSession::logRetryKept(float overrun, double seconds) const {
    context_.log.notice(text::format("Retry ran to %.1f s of %.1f s of audio: the greedy decode kept",
                                     static_cast<double>(overrun), seconds));
}

std::string EnhancedWhisperRecognizer::EnhancedWhisperSession::pickedText(
    Decode greedy, const std::vector<float>& samples, const std::optional<std::string>& language) const {
    // For decodes outside the session's report: an overrun is logged at once here, while
    // decodeOnce stores it in the report for the primary decode.
    auto picked = pick(std::move(greedy), samples, language);
    if (picked.overrun) logRetryKept(*picked.overrun, static_cast<double>(samples.size()) / kSampleRate);
    return picked.decode.text;
}

std::string EnhancedWhisperRecognizer::EnhancedWhisperSession::decodeOnce(const std::vector<float>& samples,
                                                                          const std::optional<std::string>& language) {
    // A decode in the session's own language is primary, including the case where both are unset.
    // Others, such as an English tail decoded within a Korean session, must not overwrite the
    // report, the identification or lastDecode_.
    const bool primary = language == this->language;
    const auto identifying = primary ? identification_ : nullptr;
    Decode greedy = transcribe(samples, greedyOptions(language), identifying);
    Picked picked = pick(std::move(greedy), samples, language, identifying);
    const Decode& chosen = picked.decode;
    if (primary) {
        // The report has to be in place before interpreterLine runs, because that adds detections,
        // the Korean head and the start of the English to it.
        report_.emplace(chosen.language, chosen.segments, chosen.logprob);
        report_->overran = picked.overrun;
        if (languageSplit) lastDecode_ = chosen;
    } else if (picked.overrun) {
        logRetryKept(*picked.overrun, static_cast<double>(samples.size()) / kSampleRate);
    }
    // Applies only when the language was detected and the line is not interpreted. With a single
    // segment there is no other part of the line to keep, so no detection is spent on it.
    if (!language && !interpreted && chosen.segments.size() > 1 &&
        (chosen.language == "en" || chosen.language == "ko")) {
        return dropOtherLanguages(chosen, samples);
    }
    if (interpreted) return interpreterLine(chosen, samples, primary);
    return chosen.text;
}

std::string EnhancedWhisperRecognizer::EnhancedWhisperSession::decode(const std::vector<float>& samples,
                                                                      const std::optional<std::string>& language) {
    // interpreterLine calls back into decode for English parts. Returning here keeps such a nested
    // call from clearing detections_ and lastDecode_ while the outer decode still needs them, and
    // from starting a language split of its own.
    if (language != this->language) return decodeOnce(samples, language);
    lastDecode_.reset();
    detections_.clear();
    std::string line = decodeOnce(samples, language);
    const float seconds = static_cast<float>(static_cast<double>(samples.size()) / kSampleRate);
    // The split is used only when no speaker judge is set. lastDecode_ holds the segments as first
    // decoded, not the line interpreterLine made of them. When the split finds no Korean it
    // returns nothing and the line stays as it is.
    if (interpreted && !speakers && languageSplit && lastDecode_ && languageSplit->wants(line, seconds)) {
        if (auto split = splitByLanguage(*lastDecode_, samples, *languageSplit)) line = std::move(*split);
    }
    return line;
}

// ---- Parts of a session

double Session::base() const { return startSeconds + static_cast<double>(audioOffset) / kSampleRate; }

// The language of one segment of a Korean-interpreter decode: the judge's voice when it knows it,
// else a detection ("" for a stretch too short to detect). Detection errors are passed on.
std::string Session::segmentLanguage(const Decode& decode, std::size_t index, const std::vector<float>& samples,
                                     bool reports) {
    // Segment times count from the start of the buffered audio, so base() is added before asking
    // the judge, which works in positions of its own timeline.
    const Segment& segment = decode.segments[index];
    auto stretch = slice(samples, segment.start, segment.end);
    if (speakers) {
        auto voice = speakers->voice(base() + segment.start, base() + segment.end, stretch);
        // In an interpreted Korean sermon the preacher speaks Korean and the interpreter English.
        // decodeByVoice uses the opposite mapping for English sermons.
        if (voice) return *voice == Voice::preacher ? "ko" : "en";
    }
    if (stretch.size() < kShortestStretch) return "";
    const LanguageDetection detection = detectLanguages(stretch);
    // Only the primary decode records its detections; a nested decode runs on other audio or in
    // another language, and its segment times would mix with the line's.
    if (reports) {
        const float korean = probability(detection.logProbs, "ko");
        const float english = probability(detection.logProbs, "en");
        if (timings_) {
            // The two counts are the number of segments after this one and the total: for the last
            // of four segments, 0 and 4.
            timings_->addDetection(DecodeTimings::Detection{
                segment.start, segment.end, segment.logprob, segment.noSpeech, segment.text,
                static_cast<std::int64_t>(decode.segments.size() - 1 - index),
                static_cast<std::int64_t>(decode.segments.size()), detection.language, korean, english, 0});
        }
        // Kept so that splitByLanguage need not run the model again on a piece with the same
        // bounds.
        if (languageSplit) detections_[key(segment.start, segment.end)] = detection.logProbs;
        if (report_) report_->detected.push_back(DecodeReport::Detected{detection.language, korean, english});
    }
    return detection.language;
}

void Session::teachJudge(const Decode& decode, const std::vector<float>& samples) {
    SpeakerJudge& judge = *speakers;
    // Remembered so that the notice at the end appears once, on the line that makes the judge
    // ready.
    const bool wasReady = judge.isReady();
    for (const auto& segment : decode.segments) {
        // Every segment is offered first with the language of the whole decode, which costs no
        // extra model call. Detections follow only if the judge is still not ready.
        judge.learn(base() + segment.start, base() + segment.end, slice(samples, segment.start, segment.end),
                    decode.language == "en");
    }
    if (!judge.isReady()) {
        std::size_t taught = 0;
        for (const auto& segment : decode.segments) {
            // Short segments are skipped before the counter, so they do not use up the limit. A
            // segment that passes this test does use it up, even when its detection fails.
            if (segment.end - segment.start < kJudgedSegment) continue;
            if (taught++ == kTeachingDetections) break;
            auto stretch = slice(samples, segment.start, segment.end);
            if (stretch.size() < kShortestStretch) continue;
            try {
                const auto language = detectLanguages(stretch).language;
                // A detection of a third language says nothing about which of the two speakers is
                // heard, so it is not taught.
                if (language == "en" || language == "ko") {
                    judge.learn(base() + segment.start, base() + segment.end, stretch, language == "en");
                }
            } catch (const std::exception&) {
                // A failed detection teaches nothing.
            }
        }
    }
    if (!wasReady && judge.isReady())
        context_.log.notice("Interpreter's voice learned: lines are told apart by voice too");
}

std::string Session::interpreterLine(const Decode& decode, const std::vector<float>& samples, bool reports) {
    // Teaching comes before the voice check below, so a judge that becomes ready on this line can
    // already be used for it.
    if (speakers && reports) teachJudge(decode, samples);
    if (speakers && decode.language == "ko" && !decode.segments.empty()) {
        const float from = decode.segments.front().start;
        const float to = decode.segments.back().end;
        // Asks for one voice over the whole span of the line. Only a clear interpreter leads to a
        // new decode as English, and only text that passes the Latin check replaces the line;
        // otherwise the search for an English tail goes on.
        if (speakers->voice(base() + from, base() + to, slice(samples, from, to)) == Voice::interpreter) {
            std::string english;
            try {
                english = this->decode(samples, "en");
            } catch (const std::exception&) {
                english.clear();
            }
            if (LanguageSplit::latin(english)) {
                context_.log.notice("Interpreter's voice in a line decoded as Korean: decoded as English");
                return english;
            }
        }
    }
    const auto& segments = decode.segments;
    if (decode.language != "ko" || segments.size() <= 1) return decode.text;

    // The English tail, walking from the last segment: `tail` is where it starts (0: all of it).
    std::optional<std::size_t> tail;
    bool englishSeen = false;
    try {
        // n is the segment's index plus one, which lets the loop count down to the first segment
        // without an unsigned index wrapping below zero.
        for (std::size_t n = segments.size(); n >= 1; --n) {
            const Segment& segment = segments[n - 1];
            // Under half a second a segment is not judged. It neither ends the walk nor counts as
            // English, but it joins the tail when English lies on both sides or up to the front of
            // the line.
            if (segment.end - segment.start < 0.5f) {
                if (n == 1) {
                    if (englishSeen) tail = 0;
                    break;
                }
                continue;
            }
            const std::string language = segmentLanguage(decode, n - 1, samples, reports);
            // The nearest Korean segment from the end closes the walk, and the tail begins right
            // after it. For ko, ko, en, en the walk stops at n = 2, so tail = 2, the index of the
            // first English segment. A line ending in Korean stops at once with no tail.
            if (language == "ko") {
                if (englishSeen) tail = n;
                break;
            }
            // An undetected or third-language segment lets the walk go on without counting as
            // English. In ko, undetected, en the tail becomes 1 and takes in the middle segment;
            // if no English is seen at all, the line stays whole.
            if (!englishSeen) englishSeen = language == "en";
            if (n == 1) {
                if (englishSeen) tail = 0;
                break;
            }
        }
    } catch (const std::exception& e) {
        context_.log.error("Interpreter split failed, kept the line whole: " + errorText(e));
        return decode.text;
    }
    if (!tail) return decode.text;

    std::string korean;
    float englishFrom = 0;
    try {
        // The callback offers a separate Korean decode of the audio from the start of the line up
        // to a given time. koreanHead turns model errors into "none", so a failed attempt there
        // does not abandon the cut.
        std::tie(korean, englishFrom) =
            interpreterCut(segments, *tail, [&](float end) { return koreanHead(samples, end, reports); });
    } catch (const std::exception& e) {
        context_.log.error("Interpreter split failed, kept the line whole: " + errorText(e));
        return decode.text;
    }
    auto english = slice(samples, englishFrom, std::nullopt);
    // A tail too short to decode alone is not cut off, since its words would be lost.
    if (english.size() < kShortestStretch) return decode.text;

    const std::string counts =
        std::to_string(segments.size() - *tail) + " of " + std::to_string(segments.size()) + " segments";
    // Deferring needs a Korean part to return now: with none, the caller would get an empty line.
    // The tail's audio waits for finishDeferred, and its text from the first decode is kept as the
    // fallback.
    if (reports && defers_ && !speakers && !korean.empty() && !languageSplit) {
        deferredTail_ = std::move(english);
        std::vector<std::string> tailTexts;
        for (std::size_t i = *tail; i < segments.size(); ++i) tailTexts.push_back(segments[i].text);
        deferredFallback_ = text(tailTexts);
        if (report_) report_->englishFrom = englishFrom;
        context_.log.notice("Interpreter's English found in a Korean line (" + counts + "), decoded after the line");
        return korean;
    }
    std::string englishText;
    try {
        englishText = this->decode(english, "en");
    } catch (const std::exception& e) {
        context_.log.error("Interpreter split failed, kept the line whole: " + errorText(e));
        return decode.text;
    }
    // If the tail gives no Latin text, the original line is returned instead of the Korean part
    // alone, so nothing already recognised is dropped.
    if (!LanguageSplit::latin(englishText)) return decode.text;
    if (reports && report_) report_->englishFrom = englishFrom;
    context_.log.notice("Interpreter's English found in a Korean line (" + counts + ")");
    return korean.empty() ? englishText : korean + " " + englishText;
}

std::optional<std::string> Session::koreanHead(const std::vector<float>& samples, float end, bool reports) {
    // The tests run from cheap to costly: length, voice, detection, then a full decode. Each can
    // end the attempt with none.
    auto head = slice(samples, 0, end);
    if (head.size() < kShortestStretch) return std::nullopt;
    if (speakers && speakers->voice(base(), base() + end, head) == Voice::interpreter) return std::nullopt;
    LanguageDetection detection;
    try {
        detection = detectLanguages(head);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    // Recorded as not kept before the decision, so the report also shows heads that were refused.
    // The flag is set to true only after the decoded text has passed its checks.
    if (reports && report_) {
        report_->head = DecodeReport::Head{end, probability(detection.logProbs, "ko"),
                                           probability(detection.logProbs, "en"), false};
    }
    if (detection.language != "ko") return std::nullopt;
    std::string line;
    try {
        // The language is given as "ko" so that the decode gets the Korean prompt and cannot
        // switch language; pickedText adds the usual retry.
        line = text({pickedText(transcribe(head, greedyOptions("ko"), nullptr), head, "ko")});
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (!LanguageSplit::hangul(line) || WhisperRecognizer::isHallucination(line)) return std::nullopt;
    if (reports && report_ && report_->head) report_->head->kept = true;
    return line;
}

std::optional<std::string> Session::finishDeferred() {
    if (!deferredTail_) return std::nullopt;
    // The tail is taken and cleared before decoding, so it is tried once: even if the decode
    // throws, hasDeferred is false afterwards and another call returns none.
    std::vector<float> tail = std::move(*deferredTail_);
    deferredTail_.reset();
    const std::string english = decode(tail, "en");
    // The tail was cut off after finalize's line was settled, so it gets the same hallucination
    // and repeat handling here, plus a check for Latin text.
    if (LanguageSplit::latin(english) && !WhisperRecognizer::isHallucination(english)) {
        auto collapsed = WhisperRecognizer::collapseRepeats(english);
        if (!collapsed.empty()) return collapsed;
    }
    return std::nullopt;
}

std::optional<std::string> Session::splitByLanguage(const Decode& decode, const std::vector<float>& samples,
                                                    const LanguageSplit& split) {
    const auto started = std::chrono::steady_clock::now();
    const float length = static_cast<float>(seconds(samples));
    auto pieces = split.pieces(decode.segments, length);
    int detected = 0, known = 0, decodes = 0;
    for (auto& piece : pieces) {
        if (piece.end - piece.start < 0.5f) continue;
        std::optional<std::map<std::string, float>> logProbs;
        // A detection made while looking for the English tail is reused when the bounds agree to
        // hundredths. Only pieces without one cost a model call.
        auto found = detections_.find(key(piece.start, piece.end));
        if (found != detections_.end()) {
            logProbs = found->second;
            ++known;
        } else {
            auto stretch = slice(samples, piece.start, piece.end);
            if (stretch.size() >= kShortestStretch) {
                ++detected;
                try {
                    logProbs = detectLanguages(stretch).logProbs;
                } catch (const std::exception&) {
                    // The piece stays undetected.
                }
            }
        }
        if (!logProbs) continue;
        // Korean must be strictly more likely, so a tie counts as English. Pieces that were too
        // short or failed detection keep the language they came with.
        piece.language = logProb(*logProbs, "ko") > logProb(*logProbs, "en") ? "ko" : "en";
        piece.korean = probability(*logProbs, "ko");
    }
    const auto runs = LanguageSplit::runs(pieces, decode.language);

    // A greedy decode of a run, retried when it fails the checks; none when it cannot be decoded.
    auto decoded = [&](const LanguageSplit::Run& run, const std::string& language) -> std::optional<Decode> {
        auto stretch = slice(samples, run.start, run.end);
        if (stretch.size() < kShortestStretch) return std::nullopt;
        Decode greedy;
        try {
            greedy = transcribe(stretch, greedyOptions(language), nullptr);
        } catch (const std::exception&) {
            return std::nullopt;
        }
        ++decodes;
        // Unlike pick, any retry with text replaces the failed greedy decode here, without an
        // overrun test. The caller's own acceptance checks follow for Korean runs.
        if (greedy.text.empty() || greedy.passed) return greedy;
        try {
            Decode retry = transcribe(stretch, retryOptions(language), nullptr);
            if (!retry.text.empty()) return retry;
        } catch (const std::exception&) {
            return std::nullopt;
        }
        return greedy;
    };

    std::vector<std::string> parts;
    std::vector<std::string> labels;
    bool koreanFound = false;
    const bool anyKorean = std::any_of(runs.begin(), runs.end(), [](const auto& r) { return r.language == "ko"; });
    for (const auto& run : runs) {
        // Without a Korean run there is nothing to recover, so no decode is spent and the function
        // ends with none.
        if (!anyKorean) break;
        const bool korean = run.language == "ko";
        std::string label = text::format("%s %.1f\u2013%.1f s", run.language.c_str(), static_cast<double>(run.start),
                                         static_cast<double>(run.end));
        // A run that can supply its own text needs no new decode.
        if (auto own = LanguageSplit::ownText(run)) {
            parts.push_back(*own);
            koreanFound = koreanFound || korean;
            labels.push_back(label);
            continue;
        }
        const float runLength = run.end - run.start;
        if (korean && runLength >= 1) {
            if (auto d = decoded(run, "ko")) {
                const std::string line = text({d->text});
                // The last condition guards against turning a whole line into Korean on weak
                // evidence. In a 10 s line, a 9.6 s run passes the 9.5 s mark, so it needs a
                // Korean probability of at least 0.95 and at least 20 Hangul characters (2 × 9.6 =
                // 19.2). An 8 s run needs only the earlier conditions.
                const bool accepted =
                    LanguageSplit::hangul(line) && !WhisperRecognizer::isHallucination(line) &&
                    run.korean >= split.minKorean && d->logprob >= split.minLogprob && !LanguageSplit::repeats(line) &&
                    (length <= 0 || runLength < 0.95f * length ||
                     (run.korean >= 0.95f && static_cast<float>(LanguageSplit::hangulCount(line)) >= 2 * runLength));
                label += text::format(" (ko %.2f, logprob %.2f) %s", static_cast<double>(run.korean),
                                      static_cast<double>(d->logprob), accepted ? "Korean" : "refused");
                if (accepted) {
                    parts.push_back(line);
                    koreanFound = true;
                    labels.push_back(label);
                    continue;
                }
            }
        }
        // Reached by English runs and by Korean runs that were refused or too short. Existing text
        // is used when it is Latin without Hangul; otherwise the run is decoded as English, and if
        // that gives no Latin text it adds nothing to the line.
        if (run.text && LanguageSplit::latin(*run.text) && !LanguageSplit::hangul(*run.text)) {
            parts.push_back(*run.text);
        } else if (auto english = decoded(run, "en"); english && LanguageSplit::latin(english->text)) {
            parts.push_back(english->text);
            label += " decoded as English";
        }
        labels.push_back(label);
    }

    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    std::string notice = text::format("Language split: %d pieces, %d detected (%d known), %d decodes, %.0f ms",
                                      static_cast<int>(pieces.size()), detected, known, decodes, ms);
    notice += labels.empty() ? "; no Korean" : "; " + joined(labels, ", ");
    notice += koreanFound ? " \u2192 split" : " \u2192 as decoded";
    context_.log.notice(notice);
    // The parts are used only when Korean was found. Otherwise they are discarded and decode keeps
    // its line.
    if (!koreanFound) return std::nullopt;
    return text(parts);
}

std::string Session::decodeWithKoreanInterpreter(const std::vector<float>& samples) {
    if (speakers) {
        // Turns are asked for over exactly the buffered audio, in the judge's positions. Without a
        // judge or turns, the whole line is decoded in one language below.
        auto turns = speakers->turns(base(), base() + seconds(samples));
        if (turns && !turns->empty()) return decodeByVoice(samples, *turns, base(), *speakers);
    }
    Decode english = transcribe(samples, greedyOptions("en"), nullptr);
    // At -0.10, for example, English is accepted without the cost of a Korean decode.
    if (!english.text.empty() && english.logprob >= kConfidentEnglish)
        return pickedText(std::move(english), samples, "en");
    Decode korean = transcribe(samples, greedyOptions("ko"), nullptr);
    // Values nearer zero are better. With English at -0.40, Korean must be above -0.37: -0.38
    // loses and -0.35 wins. Without English text, Korean needs only to contain Hangul. The retry
    // runs for the chosen language alone.
    if (LanguageSplit::hangul(korean.text) &&
        (english.text.empty() || korean.logprob > english.logprob + kKoreanMargin)) {
        context_.log.notice(
            text::format("Line decoded as the interpreter's Korean (confidence %.2f against English %.2f)",
                         static_cast<double>(korean.logprob), static_cast<double>(english.logprob)));
        return pickedText(std::move(korean), samples, "ko");
    }
    return pickedText(std::move(english), samples, "en");
}

std::string Session::decodeByVoice(const std::vector<float>& samples, const std::vector<SpeakerJudge::Segment>& turns,
                                   double base, SpeakerJudge& judge) {
    std::vector<std::string> texts;
    std::vector<std::string> labels;
    const auto count = static_cast<long long>(samples.size());
    for (const auto& turn : turns) {
        // Positions on the judge's timeline become sample indexes: with base 30, a turn from 32 s
        // to 35.5 s covers samples 32,000 to 88,000. Clamping handles turns that reach past the
        // buffer, and the lower bound of `to` keeps the length from going negative.
        const long long from =
            std::clamp(static_cast<long long>(static_cast<float>(turn.start - base) * 16000.0f), 0LL, count);
        const long long to =
            std::clamp(static_cast<long long>(static_cast<float>(turn.end - base) * 16000.0f), from, count);
        if (to - from < static_cast<long long>(kShortestStretch)) continue;
        const std::vector<float> stretch(samples.begin() + from, samples.begin() + to);
        const bool clean = judge.isClean(turn);
        const auto voice = judge.language(turn.speaker);
        std::string language;
        // A clean turn is always detected, and its result recorded, so the judge keeps learning
        // which speaker uses which language. An unclean turn is detected only when the speaker's
        // voice is still unknown, and is not recorded.
        if (clean || !voice) {
            const bool korean = isKoreanTurn(detectLanguages(stretch).logProbs);
            if (clean) judge.record(turn.speaker, korean);
            language = korean ? "ko" : "en";
        } else {
            language = *voice == Voice::interpreter ? "ko" : "en";
        }
        Decode decoded = transcribe(stretch, greedyOptions(language), nullptr);
        // The language came from the voice alone here, so a poor English result, such as -0.9, is
        // checked against the audio. The detection stands last in the condition and runs only for
        // these turns. If it says Korean, the new decode replaces the English without comparing
        // confidence.
        if (!clean && voice == Voice::preacher && decoded.logprob < kDoubtfulEnglish &&
            isKoreanTurn(detectLanguages(stretch).logProbs)) {
            decoded = transcribe(stretch, greedyOptions("ko"), nullptr);
            language = "ko";
        }
        // The language may have changed just above; passing the current one makes a retry use the
        // same language as the decode it competes with.
        auto picked = pick(std::move(decoded), stretch, language);
        if (picked.overrun) logRetryKept(*picked.overrun, seconds(stretch));
        if (!picked.decode.text.empty()) texts.push_back(picked.decode.text);
        labels.push_back(text::format("%s %.1f s", language.c_str(), turn.end - turn.start));
    }
    // A single turn is no split, so it is not logged as one.
    if (turns.size() != 1) context_.log.notice("Line split by voice: " + joined(labels, ", "));
    return text(texts);
}

std::string Session::dropOtherLanguages(const Decode& decode, const std::vector<float>& samples) {
    std::vector<std::optional<bool>> verdicts;
    try {
        verdicts = otherLanguageSegments(
            decode, samples, [&](const std::vector<float>& stretch) { return detectLanguages(stretch).language; });
    } catch (const std::exception& e) {
        context_.log.error("Language check failed, kept the line whole: " + errorText(e));
        return decode.text;
    }
    // Without a segment marked as another language, the line is returned as decoded, and the
    // undecided ones need no filling in.
    if (std::none_of(verdicts.begin(), verdicts.end(), [](const auto& v) { return v.value_or(false); }))
        return decode.text;
    std::vector<bool> marked(verdicts.size(), false);
    for (std::size_t i = 0; i < verdicts.size(); ++i) {
        if (verdicts[i]) {
            marked[i] = *verdicts[i];
            continue;
        }
        // An undecided segment takes the closest verdict before it, and looks after it only when
        // there is none. For true, none, none, false both middle segments take true and are
        // dropped with the first. The backward loop tests j before lowering it, so it ends at
        // index 0 without wrapping.
        std::optional<bool> nearest;
        for (std::size_t j = i; j-- > 0 && !nearest;) nearest = verdicts[j];
        for (std::size_t j = i + 1; j < verdicts.size() && !nearest; ++j) nearest = verdicts[j];
        marked[i] = nearest.value_or(false);
    }
    const auto dropped = std::count(marked.begin(), marked.end(), true);
    if (dropped == 0) return decode.text;
    context_.log.notice("Dropped " + std::to_string(dropped) + " of " + std::to_string(decode.segments.size()) +
                        " segments in another language than " + decode.language);
    std::vector<std::string> kept;
    for (std::size_t i = 0; i < marked.size(); ++i) {
        if (!marked[i]) kept.push_back(decode.segments[i].text);
    }
    return text(kept);
}

}  // namespace cantavo
