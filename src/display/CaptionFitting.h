#pragma once
// What the large caption displays show and how much of it fits: the lines to show of a session's
// caption segments, the height of a line wrapped to a width (measured once per whole-number width,
// whole-number size and text), and the page of newest lines that fits a height, paging rather than
// scrolling. The projector, the subtitle overlay, the stream feed, the verse display and the song
// slides share them. Main thread only.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "session/Transcript.h"

namespace cantavo {

// The finished translations, trimmed, in order; the spoken text is never shown. With no such line
// and a notice, the notice alone, exactly as given.
std::vector<std::string> captionLines(const std::vector<TranscriptSegment>& segments,
                                      const std::optional<std::string>& notice);

// A half-open range of line indexes.
struct PageRange {
    std::size_t begin = 0;
    std::size_t end = 0;
    std::size_t size() const { return end - begin; }
    bool operator==(const PageRange&) const = default;
};

// The page on screen after the lines arrived one by one: a run of lines whose heights, with
// `spacing` between neighbours, fit `available`; a line that does not fit starts a new page,
// which keeps the previous line above it when the old page held two lines or more and the two fit
// together. A page always holds at least one line; a total equal to `available` fits.
PageRange currentPage(const std::vector<double>& heights, double available, double spacing);

// Measures text as the displays draw it: the semibold system font at `fontSize` points, wrapped to
// `width`; gives the height of the bounding rectangle.
class TextMeasure {
public:
    virtual ~TextMeasure() = default;
    virtual double boundingHeight(std::string_view text, double width, double fontSize) const = 0;
};

// Heights of wrapped lines, cached under "<width>|<size>|<text>" (both numbers truncated toward
// zero), so that two widths with the same whole number share the first one's measurement. Emptied
// wholesale when it holds more than 5,000 entries as a new one is stored.
class HeightCache {
public:
    static constexpr std::size_t kLimit = 5000;

    explicit HeightCache(const TextMeasure& measure) : measure_(measure) {}

    // The measured height × 1.05, rounded up to a whole point. Width and size must be finite and
    // within a 64-bit integer.
    double height(std::string_view text, double width, double fontSize);
    std::size_t size() const { return heights_.size(); }
    static std::string key(std::string_view text, double width, double fontSize);

private:
    const TextMeasure& measure_;
    std::unordered_map<std::string, double> heights_;
};

// The lower third's page kept between redraws: when the lines only grew at the end and the width,
// size and room are the same, only the new lines are measured and placed.
class LowerThirdPage {
public:
    PageRange update(const std::vector<std::string>& lines, double width, double fontSize, double available,
                     double spacing, HeightCache& cache);

private:
    void reset();

    std::vector<std::string> lines_;
    std::vector<double> heights_;
    double width_ = -1, fontSize_ = -1, available_ = -1, spacing_ = -1;
    std::size_t start_ = 0;
    double used_ = 0;
};

// The areas of a projector window W × H (in points), from its margins of 48.
struct ProjectorGeometry {
    double textWidth = 0;   // W − 96, at least 1
    double pageHeight = 0;  // H − 96: the most a line of the full page may take
    double available = 0;   // H / 3 − 48: what the lower third may fill

    static ProjectorGeometry of(double width, double height);
};

}  // namespace cantavo
