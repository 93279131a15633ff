/*
 * Turns finished translations into trimmed lines, measures their wrapped heights and picks the run
 * of newest lines that fits. currentPage() places a whole list of heights from scratch, while
 * LowerThirdPage::update() takes the same steps and keeps its place between calls, so a change to
 * the placing rule belongs in both.
 */
#include "display/CaptionFitting.h"

#include <cmath>
#include <cstdint>

#include "core/Text.h"

namespace cantavo {

std::vector<std::string> captionLines(const std::vector<TranscriptSegment>& segments,
                                      const std::optional<std::string>& notice) {
    std::vector<std::string> lines;
    for (const auto& segment : segments) {
        if (!segment.translation.isDone()) continue;
        std::string line = text::trimmed(segment.translation.text);
        if (!line.empty()) lines.push_back(std::move(line));
    }
    if (lines.empty() && notice) return {*notice};
    return lines;
}

PageRange currentPage(const std::vector<double>& heights, double available, double spacing) {
    if (heights.empty()) return {};
    std::size_t start = 0;
    double used = 0;
    for (std::size_t i = 0; i < heights.size(); ++i) {
        if (i == start) {
            used = heights[i];
        } else if (used + spacing + heights[i] <= available) {
            used += spacing + heights[i];
        } else if (start + 1 < i && heights[i - 1] + spacing + heights[i] <= available) {
            // With 100 available, spacing 10 and heights 40, 40 and 30, the third line would need
            // 130, but 40 + 10 + 30 = 80 fits, so the page becomes the last two lines. When start
            // + 1 equals i, the test above has just refused this same pair.
            start = i - 1;
            used = heights[i - 1] + spacing + heights[i];
        } else {
            start = i;
            used = heights[i];
        }
    }
    return {start, heights.size()};
}

std::string HeightCache::key(std::string_view text, double width, double fontSize) {
    // The text comes last because the numbers hold no "|", so a "|" in the text cannot make two
    // keys alike.
    return std::to_string(static_cast<std::int64_t>(width)) + "|" +
           std::to_string(static_cast<std::int64_t>(fontSize)) + "|" + std::string(text);
}

double HeightCache::height(std::string_view text, double width, double fontSize) {
    std::string k = key(text, width, fontSize);
    if (auto it = heights_.find(k); it != heights_.end()) return it->second;
    // A measured 30 becomes 31.5, then 32.
    const double height = std::ceil(measure_.boundingHeight(text, width, fontSize) * 1.05);
    // Tested before storing, so the map can reach 5,001 entries before the next new one empties
    // it.
    if (heights_.size() > kLimit) heights_.clear();
    heights_.emplace(std::move(k), height);
    return height;
}

void LowerThirdPage::reset() {
    lines_.clear();
    heights_.clear();
    start_ = 0;
    used_ = 0;
}

PageRange LowerThirdPage::update(const std::vector<std::string>& lines, double width, double fontSize, double available,
                                 double spacing, HeightCache& cache) {
    const bool sameRoom = width == width_ && fontSize == fontSize_ && available == available_ && spacing == spacing_;
    bool grewAtEnd = sameRoom && lines.size() >= lines_.size();
    // An edited or missing earlier line forces a fresh layout. Continuing is otherwise exact,
    // because where a line lands depends only on the lines before it.
    for (std::size_t i = 0; grewAtEnd && i < lines_.size(); ++i) grewAtEnd = lines[i] == lines_[i];
    if (!grewAtEnd) {
        reset();
        width_ = width;
        fontSize_ = fontSize;
        available_ = available;
        spacing_ = spacing;
    }
    // The same steps as currentPage(), continued from the last line placed.
    for (std::size_t i = lines_.size(); i < lines.size(); ++i) {
        const double h = cache.height(lines[i], width, fontSize);
        heights_.push_back(h);
        lines_.push_back(lines[i]);
        if (i == start_) {
            used_ = h;
        } else if (used_ + spacing + h <= available) {
            used_ += spacing + h;
        } else if (start_ + 1 < i && heights_[i - 1] + spacing + h <= available) {
            start_ = i - 1;
            used_ = heights_[i - 1] + spacing + h;
        } else {
            start_ = i;
            used_ = h;
        }
    }
    if (lines_.empty()) return {};
    return {start_, lines_.size()};
}

ProjectorGeometry ProjectorGeometry::of(double width, double height) {
    ProjectorGeometry g;
    g.textWidth = width - 96 <= 1 ? 1 : width - 96;
    g.pageHeight = height - 96;
    // A window 1920 × 1080 gives 1824, 984 and 312. Below a height of 144 this turns negative, and
    // a page then holds just the newest line.
    g.available = height / 3 - 48;
    return g;
}

}  // namespace cantavo
