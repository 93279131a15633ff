/*
 * Sends each utterance's text down one of three paths chosen by the run's source: straight to
 * commit, through the interpreter split, or through the sticky language filter. The preacher's
 * lines all meet in commit, where the fragment merger either gives a line to publish or keeps the
 * text for the next one. The merger and the filter hold text between calls, so startRun has to
 * clear both before a run's first route, and finish empties both at its end.
 */
#include "pipeline/recognition/LineRouter.h"

#include <utility>

#include "core/Text.h"
#include "engines/InterpreterSplit.h"
#include "pipeline/recognition/LinePublisher.h"

namespace cantavo {

LineRouter::LineRouter(RecognitionRun& run, LinePublisher& publisher, DiagnosticLog& log)
    : run_(run), publisher_(publisher), log_(log) {}

void LineRouter::startRun() {
    // The returned fragment is discarded on purpose: left in place, it would be joined to the
    // first line of the new run.
    fragments_.takePending();
    fragments_.holdsUnfinishedEnglish = run_.source == SourceLanguage::englishInterpreted;
    sticky_.recent.clear();
    sticky_.held.clear();
}

void LineRouter::route(const std::string& text) {
    switch (run_.source) {
        case SourceLanguage::english:
        case SourceLanguage::korean: commit(text); break;
        case SourceLanguage::autoDetect: routeAuto(text); break;
        case SourceLanguage::koreanInterpreted: {
            const auto pieces = InterpreterSplit::split(text);
            for (const auto& piece : pieces) {
                if (piece.language == InterpreterSplit::Piece::Language::english) {
                    // The flag is true only when the split gave a single piece; an English piece
                    // next to a Korean one arrives with false.
                    publisher_.noteInterpretation(piece.text, pieces.size() == 1);
                } else {
                    commit(piece.text);
                }
            }
            break;
        }
        case SourceLanguage::englishInterpreted:
            for (const auto& piece : InterpreterSplit::split(text)) {
                if (piece.language == InterpreterSplit::Piece::Language::english) {
                    commit(piece.text);
                } else {
                    // A held English fragment goes out before the Korean words are noted, so the
                    // events keep the order of speech and the fragment is not joined to English
                    // heard after the interpretation.
                    if (auto held = fragments_.takePending()) publisher_.publish(*held);
                    publisher_.noteKoreanInterpretation(piece.text);
                }
            }
            break;
    }
}

void LineRouter::routeAuto(const std::string& text) {
    StickyAutoFilter::Outcome outcome = sticky_.process(text);
    if (!outcome.dropped.empty()) {
        log_.notice("Dropped " + std::to_string(outcome.dropped.size()) +
                    " isolated line(s) not in the dominant language");
        for (const auto& line : outcome.dropped) log_.debug("[dropped] " + line);
    }
    if (outcome.lines.empty()) {
        const auto dominant = sticky_.dominant();
        log_.notice("Utterance held: not in the dominant language (" +
                    (dominant ? std::string(rawValue(*dominant)) : std::string("none")) +
                    "), waiting for the next line");
        run_.filed.none = "held, not the dominant language";
        run_.emit(RecognitionEvents::Partial{fragments_.display("")});
    } else if (outcome.lines.size() > 1) {
        log_.notice("Language switch confirmed: releasing " + std::to_string(outcome.lines.size()) + " held line(s)");
    }
    for (const auto& line : outcome.lines) commit(line);
}

void LineRouter::commit(const std::string& text) {
    const auto characters = static_cast<int>(text::graphemeCount(text));
    // Counted before the merger decides, so held text is included. Graphemes are counted, not
    // bytes: a precomposed Hangul syllable is one character here but three bytes in UTF-8.
    run_.filed.koreanChars += characters;
    if (auto line = fragments_.commit(text)) {
        publisher_.publish(*line);
        return;
    }
    run_.filed.held = true;
    log_.notice("Utterance held (" + std::to_string(characters) + " chars) to join the next one");
    run_.emit(RecognitionEvents::Partial{fragments_.display("")});
}

void LineRouter::advance(std::int64_t samples, bool speechInProgress) {
    if (auto released = fragments_.advance(samples, speechInProgress)) {
        log_.notice("Held fragment released alone (no speech followed)");
        publisher_.publish(*released);
    }
}

void LineRouter::finish() {
    // The filter's lines never reached commit, so they go with only a count in the log; the held
    // fragment has already passed commit and been counted, so it is published.
    if (!sticky_.held.empty()) {
        const std::size_t dropped = std::exchange(sticky_.held, {}).size();
        log_.notice("Dropped " + std::to_string(dropped) + " unconfirmed line(s) at stop");
    }
    if (auto pending = fragments_.takePending()) publisher_.publish(*pending);
}

}  // namespace cantavo
