/*
 * Maps the lyric styles and layouts to the words they are stored under and back, and holds the
 * lyric settings over the settings store. The constructor reads the stored values once, with a
 * fallback for each; from then on the getters answer from the members. A setter drops an unchanged
 * value, otherwise it updates the member, writes the store and only then signals, so a listener
 * finds both already new.
 */
#include "display/WorshipLyricsSource.h"

#include <algorithm>

#include "core/Settings.h"

namespace cantavo {

std::string_view rawValue(LyricStyle style) {
    switch (style) {
        case LyricStyle::slide: return "slide";
        case LyricStyle::lower: return "lower";
        case LyricStyle::banner: return "banner";
        case LyricStyle::corner: return "corner";
    }
    return "slide";
}

template <>
std::optional<LyricStyle> fromRaw<LyricStyle>(std::string_view raw) {
    return fromRawAmong(raw, {LyricStyle::slide, LyricStyle::lower, LyricStyle::banner, LyricStyle::corner});
}

std::string_view rawValue(LyricLayout layout) { return layout == LyricLayout::pair ? "pair" : "twoPairs"; }

template <>
std::optional<LyricLayout> fromRaw<LyricLayout>(std::string_view raw) {
    return fromRawAmong(raw, {LyricLayout::pair, LyricLayout::twoPairs});
}

StoredWorshipLyrics::StoredWorshipLyrics(Settings& defaults) : defaults_(defaults) {
    if (auto raw = defaults_.string("worshipStyle")) style_ = fromRaw<LyricStyle>(*raw).value_or(LyricStyle::lower);
    if (auto raw = defaults_.string("worshipLayout")) layout_ = fromRaw<LyricLayout>(*raw).value_or(LyricLayout::pair);
    const double stored = defaults_.number("worshipLyricSize", 0);
    // A stored 10 is raised to 30 and 200 cut to 120, so size_ starts within the range.
    size_ = stored == 0 ? kDefaultLyricSize : std::clamp(stored, kMinLyricSize, kMaxLyricSize);
    if (auto text = defaults_.string("worshipBannerColor")) banner_ = RGBAColor::fromStorage(*text).value_or(banner_);
}

void StoredWorshipLyrics::setLayout(LyricLayout layout) {
    if (layout == layout_) return;
    layout_ = layout;
    defaults_.setString("worshipLayout", std::string(rawValue(layout)));
    changed();
}

void StoredWorshipLyrics::setLyricSize(double size) {
    // Clamped before the comparison: asking for 150 while at 120 writes nothing and signals
    // nobody.
    size = std::clamp(size, kMinLyricSize, kMaxLyricSize);
    if (size == size_) return;
    size_ = size;
    defaults_.setNumber("worshipLyricSize", size);
    changed();
}

void StoredWorshipLyrics::setBannerColor(const RGBAColor& color) {
    if (color == banner_) return;
    banner_ = color;
    defaults_.setString("worshipBannerColor", color.storage());
    changed();
}

}  // namespace cantavo
