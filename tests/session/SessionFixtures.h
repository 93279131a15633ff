/*
 * Builds transcript lines and one fixed companion description. done() goes through segment() with
 * a finished translation, so lines made either way get a fresh id and the same text as source and
 * as recognized.
 */
#pragma once
// Caption lines and session descriptions for the session tests.
#include <optional>
#include <string>

#include "core/Dates.h"
#include "session/SubtitleCompanion.h"
#include "session/Transcript.h"

namespace cantavo::testing {

inline TranscriptSegment segment(std::string source, double start, double end,
                                 TranscriptSegment::Translation translation,
                                 std::optional<std::string> translator = std::nullopt,
                                 std::vector<std::string> retries = {}) {
    TranscriptSegment s;
    // Unique even for equal text and times; a copy of a line keeps its id.
    s.id = Uuid::make();
    s.source = std::move(source);
    s.recognized = s.source;
    s.translation = std::move(translation);
    s.start = start;
    s.end = end;
    // Without a translator the line has no detail at all, as for pending, untranslated and failed
    // lines.
    if (translator) s.detail = TranslationDetail{*translator, 900, std::move(retries), std::nullopt};
    return s;
}

inline TranscriptSegment done(std::string source, double start, double end, std::string caption,
                              std::string translator = "T1") {
    return segment(std::move(source), start, end, TranscriptSegment::Translation::done(std::move(caption)),
                   std::move(translator));
}

// Fixed values apart from the start time, so the companion's content can be predicted.
inline SubtitleCompanion::Session audioInputSession(Date started) {
    SubtitleCompanion::Session s;
    s.app = {"Cantavo", "0.1.0"};
    s.user = {"acct-42", "machine-7"};
    s.source.kind = "audioInput";
    s.from = "ko";
    s.to = "en";
    s.engine = "Standard (T1)";
    s.pack = "core@12";
    s.started = started;
    return s;
}

}  // namespace cantavo::testing
