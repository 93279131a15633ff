/*
 * Keeps a sliding window of utterances and, on each add(), weighs the speech heard in the language
 * opposite to From against all speech in the window. When that share is large enough it returns a
 * finding with the figures of that moment, which words its own log line, message and button title.
 * reported_ keeps further evidence from producing the same finding again.
 */
#include "language/FromLanguageCheck.h"

#include <cstdio>

namespace cantavo {
namespace {

// A pattern with one placeholder uses only a; snprintf ignores the surplus argument.
std::string format(const char* pattern, double a, double b) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, pattern, a, b);
    return buffer;
}

}  // namespace

std::string FromLanguageCheck::Finding::logLine(const std::string& suffix) const {
    std::string minutes = span >= kWindow ? "2" : format("%.1f", span / 60, 0);
    return "From mismatch: heard " + std::string(displayName(heard)) + " " + format("%.0f%%", share * 100, 0) + " of " +
           minutes + " min (" + format("%.0f", speech, 0) + " s speech), From " + std::string(displayName(from)) +
           ": " + suffix;
}

std::string FromLanguageCheck::Finding::message() const {
    return "This sounds like " + std::string(displayName(heard)) + ". From is " + std::string(displayName(from)) + ".";
}

std::string FromLanguageCheck::Finding::buttonTitle() const {
    return "Change From to " + std::string(displayName(heard));
}

FromLanguageCheck::FromLanguageCheck(SourceLanguage from) : from_(from) {}

std::optional<FromLanguageCheck::Finding> FromLanguageCheck::add(const std::optional<std::string>& language,
                                                                 double speech, double at) {
    if (from_ != SourceLanguage::korean && from_ != SourceLanguage::english) return std::nullopt;
    // Written as a negation so that NaN is turned away as well as zero and negative lengths.
    if (!(speech > 0)) return std::nullopt;

    std::optional<SourceLanguage> heard;
    if (language == "ko") heard = SourceLanguage::korean;
    if (language == "en") heard = SourceLanguage::english;
    // Unknown speech is stored too and lowers the share: 21 s of English with 10 s unknown gives
    // 0.68, too little to report. Utterances must come in time order, because trimming stops at
    // the first one still inside the window.
    spans_.push_back({heard, speech, at});
    while (!spans_.empty() && at - spans_.front().at > kWindow) spans_.pop_front();

    double total = 0;
    double korean = 0;
    double english = 0;
    for (const Span& s : spans_) {
        total += s.speech;
        if (s.heard == SourceLanguage::korean) korean += s.speech;
        if (s.heard == SourceLanguage::english) english += s.speech;
    }
    if (total < kMinimumSpeech) return std::nullopt;

    const SourceLanguage other = from_ == SourceLanguage::korean ? SourceLanguage::english : SourceLanguage::korean;
    const double share = (other == SourceLanguage::korean ? korean : english) / total;
    if (share < kShare || reported_.contains(other)) return std::nullopt;
    reported_.insert(other);
    // The span runs from the start of the oldest utterance kept to now.
    const double span = at - (spans_.front().at - spans_.front().speech);
    return Finding{other, from_, share, total, span};
}

}  // namespace cantavo
