/*
 * Decides from a device name and a sound judgement whether the set-up hint applies, and builds the
 * download address it can carry. The two functions share no state: the caller passes the address
 * to hint, which copies it unchanged, even when it is none.
 */
#include "checks/InterfaceHelp.h"

#include <algorithm>

#include "core/Settings.h"
#include "core/Text.h"

namespace cantavo::InterfaceHelp {

std::optional<std::string> focusriteURL(const AppProperties& properties) {
    auto host = properties.string(kDownloadsHostProperty);
    if (!host) return std::nullopt;
    // Trailing slashes go first, so a host ending in "/" does not give "//focusrite".
    std::string base = *host;
    while (!base.empty() && base.back() == '/') base.pop_back();
    return base + "/focusrite";
}

std::optional<Hint> hint(const std::optional<std::string>& deviceName, const SoundAssessment& assessment,
                         const std::optional<std::string>& url) {
    if (!deviceName) return std::nullopt;
    const std::string name = text::lowercased(*deviceName);
    static const char* const kMakerWords[] = {"focusrite", "scarlett", "clarett", "vocaster"};
    const bool maker = std::any_of(std::begin(kMakerWords), std::end(kMakerWords),
                                   [&](const char* word) { return name.find(word) != std::string::npos; });
    if (!maker) return std::nullopt;
    using Verdict = SoundAssessment::Verdict;
    // A fair verdict with speech at -45 dB counts as a gain problem; exactly -40 dB does not.
    const bool quiet = assessment.verdict == Verdict::fair && assessment.speechDb < -40;
    if (!assessment.silentFirstInput && assessment.verdict != Verdict::noSignal && !assessment.clippingInput &&
        !quiet) {
        return std::nullopt;
    }
    return Hint{
        "This Focusrite interface's inputs and gain are set in Focusrite Control 2: install it if it isn't "
        "on this computer.",
        url};
}

}  // namespace cantavo::InterfaceHelp
