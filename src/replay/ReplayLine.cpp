/*
 * Turns a transcript into replay lines placed in file time and formats them for the log. lines()
 * shifts and caps the times and sorts out what became of each entry; logLine() then renders that
 * state as text, with its start written by timestamp().
 */
#include "replay/ReplayLine.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "core/Text.h"
#include "session/Transcript.h"

namespace cantavo {

std::string ReplayLine::timestamp(double seconds) {
    // NaN and infinity also become 0, since neither could be converted to an integer.
    const double clamped = std::isfinite(seconds) && seconds > 0 ? seconds : 0;
    // Far beyond any recording; keeps the tenths within a 64-bit count.
    const double tenths = std::min(std::round(clamped * 10), 9.0e17);
    const auto t = static_cast<std::int64_t>(tenths);
    // All fields come from one rounded count of tenths, so a carry reaches the higher ones: 62.34
    // s is 623 tenths, "00:01:02.3", and 59.96 s is 600, "00:01:00.0".
    return text::format("%02lld:%02lld:%02lld.%lld", static_cast<long long>(t / 36000),
                        static_cast<long long>((t / 600) % 60), static_cast<long long>((t / 10) % 60),
                        static_cast<long long>(t % 10));
}

std::string ReplayLine::logLine() const {
    std::string line = "[";
    line += timestamp(start);
    line += "]";
    if (kind.type == Kind::Type::interpreter) {
        line += " (interpreter) ";
        line += text;
        return line;
    }
    line += " ";
    line += text;
    line += " \u21D2 ";
    if (kind.type == Kind::Type::untranslated) {
        line += "(shown untranslated)";
    } else if (!kind.translation) {
        line += "(translation failed)";
    } else {
        line += *kind.translation;
        if (kind.retry) {
            line += " (";
            line += *kind.retry;
            line += ")";
        }
    }
    return line;
}

std::vector<ReplayLine> ReplayLine::lines(const Transcript& transcript, double offset, double end) {
    // With an offset of 600 and an end of 660, a line ending at 61.5 s is placed at 660.
    auto at = [offset, end](double seconds) { return std::min(offset + seconds, end); };
    std::vector<ReplayLine> lines;
    lines.reserve(transcript.entries().size());
    for (const auto& entry : transcript.entries()) {
        if (const auto* words = entry.interpreter()) {
            // Interpreter words use their end time for both start and end.
            lines.push_back({at(words->end), at(words->end), words->text, Kind::interpreter()});
            continue;
        }
        const TranscriptSegment& segment = *entry.line();
        // The line starts as a caption without translation and stays so unless the segment is done
        // or untranslated.
        ReplayLine line{at(segment.start), at(segment.end), segment.source, Kind::caption(std::nullopt)};
        using T = TranscriptSegment::Translation::Kind;
        if (segment.translation.kind == T::done) {
            std::optional<std::string> retry;
            if (segment.detail && !segment.detail->retries.empty()) retry = segment.detail->retries.back();
            line.kind = Kind::caption(segment.translation.text, std::move(retry));
        } else if (segment.translation.kind == T::untranslated) {
            line.kind = Kind::untranslated();
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

}  // namespace cantavo
