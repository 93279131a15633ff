/*
 * Closes each utterance by reading what the run filed for it, logging one line, and passing its
 * speech on to the language check and the accounting. startRun() must come first, once the run's
 * source is set, because the check is built from it. heard() has to be called before write(),
 * which uses up both the heard language and the filed counts so that nothing carries over to the
 * next utterance. finish() logs the tallies still open.
 */
#include "pipeline/recognition/UtteranceSummary.h"

#include <cmath>
#include <string>
#include <vector>

#include "core/Text.h"
#include "engines/DecodeReport.h"
#include "engines/LanguageIdentification.h"
#include "pipeline/recognition/LineAssemblerConstants.h"

namespace cantavo {

UtteranceSummary::UtteranceSummary(RecognitionRun& run, DiagnosticLog& log) : run_(run), log_(log) {}

void UtteranceSummary::startRun() {
    accounting_ = SpeechAccounting{};
    fromCheck_ = FromLanguageCheck(run_.source);
    heard_.reset();
}

void UtteranceSummary::write(const DecodeReport* report) {
    const RecognitionRun::Utterance& utterance = run_.utterance;
    const double window = static_cast<double>(LineAssemblerConstants::vadChunkSize);
    // The window size is a double, so the division keeps fractions of a second.
    const double length = utterance.windows * window / RecognitionRun::kSampleRate;
    const double speech = utterance.speechWindows * window / RecognitionRun::kSampleRate;
    RecognitionRun::Filed& filed = run_.filed;

    std::vector<std::string> parts;
    if (filed.koreanChars >= 1) {
        parts.push_back(std::string(SpeechAccounting::namesFor(run_.source).speaker) + " " +
                        std::to_string(filed.koreanChars) + " chars" + (filed.held ? " (held)" : ""));
    }
    if (filed.interpreterChars >= 1)
        parts.push_back("interpreter " + std::to_string(filed.interpreterChars) + " chars");
    // Reached only when neither kind of line was filed; the filed reason is shown, or "empty" when
    // there is none.
    if (parts.empty()) parts.push_back("no line (" + filed.none.value_or("empty") + ")");

    std::optional<HeardLanguage> heard = heard_ ? heard_->heard() : std::nullopt;
    std::string heardPart;
    if (heard) {
        heardPart = text::format(", heard %s %.2f (%.0f ms)", heard->language.c_str(),
                                 static_cast<double>(heard->probability), heard_->milliseconds().value_or(0));
    }
    std::string outcome;
    for (const auto& part : parts) outcome += (outcome.empty() ? "" : ", ") + part;
    log_.notice(text::format("Utterance %.1f s, speech %.1f s: ", length, speech) +
                (report ? report->summary() : std::string("no decode report")) + heardPart + " \u2192 " + outcome);

    const double now = run_.seconds();
    if (auto finding =
            fromCheck_.add(heard ? std::optional<std::string>(heard->language) : std::nullopt, speech, now)) {
        // Whole seconds of audio, split into minutes and seconds: 125.7 becomes 125 and is shown
        // as 2:05.
        const auto t = static_cast<std::int64_t>(std::trunc(now));
        log_.notice(finding->logLine(text::format("shown at %lld:%02lld of audio", static_cast<long long>(t / 60),
                                                  static_cast<long long>(t % 60))));
        run_.emit(RecognitionEvents::FromMismatch{*finding});
    }
    heard_.reset();

    // Without a report, an utterance that gave both kinds of line counts wholly as the speaker's.
    const double share = report ? report->koreanShare() : 1;
    // The minute comes from the audio position at the time of writing, so an utterance that spans
    // a minute boundary counts wholly in the later minute.
    const auto minute = static_cast<int>(std::trunc(now / 60));
    if (auto finished = accounting_.add(speech, filed.koreanChars, filed.interpreterChars, share, minute)) {
        // The index starts at 0, while the log counts minutes from 1.
        log_.notice("Speech in minute " + std::to_string(finished->index + 1) + ": " + finished->tally.summary(run_.source));
    }
    filed = RecognitionRun::Filed{};
}

void UtteranceSummary::finish() {
    const SpeechAccounting::Finish finish = accounting_.finish();
    if (finish.minute) {
        log_.notice("Speech in minute " + std::to_string(finish.minute->index + 1) + ": " +
                    finish.minute->tally.summary(run_.source));
    }
    if (finish.session) log_.notice("Speech in the session: " + finish.session->summary(run_.source));
}

}  // namespace cantavo
