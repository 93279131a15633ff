#pragma once
// What the displays and the projector panel read and set of the worship controller: whether worship
// mode is on, the lyric blocks on screen and the lyric settings. The worship controller implements
// it; until it is part of the program, StoredWorshipLyrics stands in. Main thread only.
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/RawValue.h"
#include "core/Signal.h"
#include "display/LyricBlocks.h"
#include "display/RGBAColor.h"

namespace cantavo {

class Settings;

// How the lyrics are drawn: a full slide (white on black), a lower third in the caption colour, a
// coloured band at the bottom, or small text in the lower left corner.
enum class LyricStyle { slide, lower, banner, corner };
inline constexpr std::array<LyricStyle, 4> kLyricStyles{LyricStyle::slide, LyricStyle::lower, LyricStyle::banner,
                                                        LyricStyle::corner};
std::string_view rawValue(LyricStyle style);
template <>
std::optional<LyricStyle> fromRaw<LyricStyle>(std::string_view raw);
std::string_view rawValue(LyricLayout layout);
template <>
std::optional<LyricLayout> fromRaw<LyricLayout>(std::string_view raw);

class WorshipLyricsSource {
public:
    static constexpr double kDefaultLyricSize = 60;
    static constexpr double kMinLyricSize = 30;
    static constexpr double kMaxLyricSize = 120;
    static RGBAColor defaultBanner() { return {0.07, 0.2, 0.45, 0.9}; }

    virtual ~WorshipLyricsSource() = default;

    virtual bool isOn() const = 0;
    // One block per lyric pair on screen, Korean lines before English; empty while off or blank.
    virtual std::vector<std::vector<std::string>> shownPairs() const = 0;
    virtual LyricStyle style() const = 0;
    virtual LyricLayout layout() const = 0;
    virtual void setLayout(LyricLayout layout) = 0;
    // Points, 30...120.
    virtual double lyricSize() const = 0;
    virtual void setLyricSize(double size) = 0;
    virtual RGBAColor bannerColor() const = 0;
    virtual void setBannerColor(const RGBAColor& color) = 0;

    // After any of the above changed.
    Signal<> changed;
};

// Stands in for the worship controller: worship mode stays off and nothing is shown; the lyric
// settings are kept as the controller keeps them ("worshipStyle", read only, missing or unknown
// giving "lower"; "worshipLayout"; "worshipLyricSize", missing giving 60, clamped to 30...120;
// "worshipBannerColor", missing or unreadable giving the default band).
class StoredWorshipLyrics final : public WorshipLyricsSource {
public:
    explicit StoredWorshipLyrics(Settings& defaults);

    bool isOn() const override { return false; }
    std::vector<std::vector<std::string>> shownPairs() const override { return {}; }
    LyricStyle style() const override { return style_; }
    LyricLayout layout() const override { return layout_; }
    void setLayout(LyricLayout layout) override;
    double lyricSize() const override { return size_; }
    void setLyricSize(double size) override;
    RGBAColor bannerColor() const override { return banner_; }
    void setBannerColor(const RGBAColor& color) override;

private:
    Settings& defaults_;
    LyricStyle style_ = LyricStyle::lower;
    LyricLayout layout_ = LyricLayout::pair;
    double size_ = kDefaultLyricSize;
    RGBAColor banner_ = defaultBanner();
};

}  // namespace cantavo
