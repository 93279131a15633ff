/*
 * Works out what the subtitle overlay draws and whether its key window is wanted. shownLines()
 * picks the source of the text, visibleLines() cuts lines down to the newest that fit, and
 * fillColor() settles the colour from which renderingColor() derives the key.
 */
#include "display/OverlayRules.h"

#include <algorithm>
#include <cmath>

namespace cantavo::overlay {

Shown shownLines(bool showsTestText, const std::optional<std::vector<std::string>>& lyrics,
                 const std::vector<TranscriptSegment>& segments, const std::optional<std::string>& notice) {
    // Test text wins over lyrics, and lyrics over captions. An empty list of lyrics still counts
    // as lyrics, so captions and notice stay hidden.
    if (showsTestText) return {{kTestLines.begin(), kTestLines.end()}, 2};
    if (lyrics) return {*lyrics, 1};
    return {captionLines(segments, notice), 2};
}

double luminance(const RGBAColor& color) { return 0.2126 * color.red + 0.7152 * color.green + 0.0722 * color.blue; }

bool brightEnoughForLuma(const RGBAColor& color) {
    // Mid grey (0.7, 0.7, 0.7) is the threshold itself: the sum of the weights is 1 only up to
    // rounding, so the comparison allows for a last-place difference.
    return luminance(color) >= 0.7 - 1e-12;
}

RGBAColor fillColor(const std::string& textSetting, OverlayKeyMode mode) {
    RGBAColor color = RGBAColor::fromStorage(textSetting).value_or(RGBAColor::yellow());
    // Pure green, at 0.7152, passes; pure red, at 0.2126, is drawn white.
    if (mode == OverlayKeyMode::luma && !brightEnoughForLuma(color)) color = {1, 1, 1, 1};
    color.alpha = 1;
    return color;
}

RGBAColor renderingColor(OverlayRendering rendering, const RGBAColor& fill) {
    return rendering == OverlayRendering::key ? RGBAColor{1, 1, 1, fill.alpha} : fill;
}

Geometry Geometry::of(double width, double height) {
    Geometry g;
    g.margin = 0.05 * width;
    g.bottom = 0.05 * height;
    const double text = width - 2 * g.margin;
    // NaN would slip past the comparison with 1, hence the separate test. A width of 1920 gives
    // margins of 96 and 1728 for text.
    g.textWidth = text <= 1 || !std::isfinite(text) ? 1 : text;
    return g;
}

std::vector<std::string> visibleLines(const std::vector<std::string>& lines, double width, double fontSize,
                                      HeightCache& heights) {
    if (lines.empty()) return {};
    // Measured very wide so that the sample stays on one row.
    const double row = heights.height("Ag", 10000, fontSize);
    const double available = 2 * row + kSpacing;
    std::vector<double> measured;
    measured.reserve(lines.size());
    for (const auto& line : lines) measured.push_back(heights.height(line, width, fontSize));
    const PageRange page = currentPage(measured, available, kSpacing);
    // Lines lower than the sample could fit in threes, so the page is capped at two. The check on
    // page.end keeps the unsigned subtraction from wrapping when there is one line.
    const std::size_t start = std::max(page.begin, page.end >= 2 ? page.end - 2 : 0);
    return {lines.begin() + static_cast<std::ptrdiff_t>(start), lines.begin() + static_cast<std::ptrdiff_t>(page.end)};
}

bool keyWanted(bool fillVisible, OverlayKeyMode mode, const OverlayKeySetup& setup) {
    // Differing sizes do not hold the key back; keyCanOpen() looks only at the two displays.
    return fillVisible && mode == OverlayKeyMode::keyAndFill && setup.keyCanOpen();
}

std::optional<std::string> keyClosedLine(OverlayKeyMode mode, const OverlayKeySetup& setup) {
    if (mode != OverlayKeyMode::keyAndFill) return std::nullopt;
    const auto problems = setup.messages();
    if (problems.empty()) return std::nullopt;
    return "Subtitle Key closed: " + problems.front();
}

}  // namespace cantavo::overlay
