/*
 * Gathers what one decode found and turns it into a log line and a Korean share. Segments go in
 * through addSegment in the order given, which fixes the first start and last end that summary
 * prints and koreanShare divides by.
 */
#include "engines/DecodeReport.h"

#include <algorithm>

#include "core/Text.h"

namespace cantavo {
namespace {

// The pointer may lead into the argument, so use it only while that string lives.
const char* orQuestionMark(const std::string& language) { return language.empty() ? "?" : language.c_str(); }

}  // namespace

void DecodeReport::addSegment(float start, float end) {
    // Must be tested before the count goes up. Segments 0.0–1.5 and 1.6–3.1 give first 0.0, last
    // 3.1 and covered 3.0.
    if (segments == 0) first = start;
    last = end;
    covered += std::max(end - start, 0.0f);
    ++segments;
}

std::string DecodeReport::summary() const {
    std::string out =
        text::format("decoded %s, %d segment%s %.1f\u2013%.1f s (%.1f s), logprob %.2f", orQuestionMark(language),
                     segments, segments == 1 ? "" : "s", static_cast<double>(first), static_cast<double>(last),
                     static_cast<double>(covered), static_cast<double>(logprob));
    if (overran) out += text::format("; retry ran to %.1f s, greedy kept", static_cast<double>(*overran));
    if (!detected.empty()) {
        out += "; from the end: ";
        for (std::size_t i = 0; i < detected.size(); ++i) {
            if (i > 0) out += ", ";
            out += text::format("%s (ko %.2f, en %.2f)", orQuestionMark(detected[i].language),
                                static_cast<double>(detected[i].korean), static_cast<double>(detected[i].english));
        }
    }
    if (head) {
        out += text::format("; first %.1f s (ko %.2f, en %.2f) %s", static_cast<double>(head->seconds),
                            static_cast<double>(head->korean), static_cast<double>(head->english),
                            head->kept ? "Korean" : "not kept");
    }
    if (englishFrom) out += text::format("; English from %.1f s", static_cast<double>(*englishFrom));
    return out;
}

double DecodeReport::koreanShare() const {
    // Also keeps the division below from a zero end. English from 1.2 s with the last end at 3.0 s
    // gives 0.4.
    if (!englishFrom || !(last > 0)) return 1;
    return std::clamp(static_cast<double>(*englishFrom) / static_cast<double>(last), 0.0, 1.0);
}

}  // namespace cantavo
