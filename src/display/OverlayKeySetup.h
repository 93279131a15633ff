#pragma once
// How the subtitle overlay feeds a video switcher: a luma key (one output, bright text on black) or
// key and fill (a second output carries a white-on-black key beside the coloured fill); the fill
// and key displays as remembered, their sizes, the problems of a key-and-fill set-up worded for the
// operator, and the session-log line of a mode change. Main thread only.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/RawValue.h"
#include "display/ProjectorDisplay.h"

namespace cantavo {

class Settings;

namespace overlayKeys {
inline constexpr const char* kKeyMode = "overlayKeyMode";
inline constexpr const char* kDisplayID = "overlayDisplayID";
inline constexpr const char* kDisplayName = "overlayDisplayName";
inline constexpr const char* kKeyDisplayID = "overlayKeyDisplayID";
inline constexpr const char* kKeyDisplayName = "overlayKeyDisplayName";
}  // namespace overlayKeys

enum class OverlayKeyMode { luma, keyAndFill };
inline constexpr std::array<OverlayKeyMode, 2> kOverlayKeyModes{OverlayKeyMode::luma, OverlayKeyMode::keyAndFill};

// "luma", "keyAndFill": the stored form, compared exactly (letter case counts).
std::string_view rawValue(OverlayKeyMode mode);
template <>
std::optional<OverlayKeyMode> fromRaw<OverlayKeyMode>(std::string_view raw);
// "Luma key (one output)", "Key and fill (two outputs)".
std::string_view label(OverlayKeyMode mode);
// The stored mode; anything but exactly "keyAndFill" (or nothing stored) is a luma key.
OverlayKeyMode savedKeyMode(const Settings& defaults);

// A display's size in pixels and in points (the screen's logical geometry).
struct DisplaySize {
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::int64_t pointWidth = 0;
    std::int64_t pointHeight = 0;

    // From a screen's logical size and its device pixel ratio, each truncated toward zero.
    static DisplaySize of(double pointWidth, double pointHeight, double pixelRatio);
    // "2880 × 1800 (scaled to 1440 × 900)", or "1920 × 1080" when pixels and points agree.
    std::string label() const;

    bool operator==(const DisplaySize&) const = default;
};

struct OverlayKeySetup {
    // The remembered displays when they are connected now.
    std::optional<ProjectorDisplay> fill;
    std::optional<ProjectorDisplay> key;
    std::int64_t connected = 0;
    std::optional<DisplaySize> fillSize;
    std::optional<DisplaySize> keySize;

    // The size of a connected display; none when no screen is that display.
    using SizeOf = std::function<std::optional<DisplaySize>(const ProjectorDisplay&)>;

    // From the remembered pairs of number and name, among the connected displays.
    static OverlayKeySetup of(std::int64_t fillID, const std::string& fillName, std::int64_t keyID,
                              const std::string& keyName, const std::vector<ProjectorDisplay>& displays,
                              const SizeOf& sizeOf);
    // From the stored choices.
    static OverlayKeySetup saved(const Settings& defaults, const std::vector<ProjectorDisplay>& displays,
                                 const SizeOf& sizeOf);

    // Both displays are chosen, connected and not the same: the key window may open.
    bool keyCanOpen() const { return fill && key && fill->id != key->id; }
    // The problems of the set-up for key and fill, in the order the operator should fix them.
    std::vector<std::string> messages() const;
    // "Overlay key: key and fill; fill on <name>, key on <name>", with "Automatic" and
    // "no display chosen" for a display not chosen.
    static std::string logLine(OverlayKeyMode mode, const std::optional<ProjectorDisplay>& fill,
                               const std::optional<ProjectorDisplay>& key);

    bool operator==(const OverlayKeySetup&) const = default;
};

}  // namespace cantavo
