/*
 * Matches the remembered fill and key displays against those connected now and words what stands
 * in the way of key and fill. saved() reads the settings and passes them to of(), which fills an
 * OverlayKeySetup; keyCanOpen() and messages() then judge that snapshot, so a change of displays
 * or settings needs a new one.
 */
#include "display/OverlayKeySetup.h"

#include <cmath>

#include "core/Settings.h"

namespace cantavo {
namespace {

// NaN and infinity give 0 because casting them to an integer is undefined. A finite value must
// still fit 64 bits.
std::int64_t truncated(double value) { return std::isfinite(value) ? static_cast<std::int64_t>(std::trunc(value)) : 0; }

std::string pair(std::int64_t a, std::int64_t b) { return std::to_string(a) + " \u00D7 " + std::to_string(b); }

}  // namespace

std::string_view rawValue(OverlayKeyMode mode) { return mode == OverlayKeyMode::luma ? "luma" : "keyAndFill"; }

template <>
std::optional<OverlayKeyMode> fromRaw<OverlayKeyMode>(std::string_view raw) {
    return fromRawAmong(raw, {OverlayKeyMode::luma, OverlayKeyMode::keyAndFill});
}

std::string_view label(OverlayKeyMode mode) {
    return mode == OverlayKeyMode::luma ? "Luma key (one output)" : "Key and fill (two outputs)";
}

OverlayKeyMode savedKeyMode(const Settings& defaults) {
    // An empty optional compares unequal to the text, so nothing stored takes the luma branch.
    return defaults.string(overlayKeys::kKeyMode) == "keyAndFill" ? OverlayKeyMode::keyAndFill : OverlayKeyMode::luma;
}

DisplaySize DisplaySize::of(double pointWidth, double pointHeight, double pixelRatio) {
    // Pixels come from the untruncated points: 100.5 points at a ratio of 2 give 201 pixels, not
    // 200.
    return {truncated(pointWidth * pixelRatio), truncated(pointHeight * pixelRatio), truncated(pointWidth),
            truncated(pointHeight)};
}

std::string DisplaySize::label() const {
    std::string text = pair(width, height);
    if (width != pointWidth || height != pointHeight) text += " (scaled to " + pair(pointWidth, pointHeight) + ")";
    return text;
}

OverlayKeySetup OverlayKeySetup::of(std::int64_t fillID, const std::string& fillName, std::int64_t keyID,
                                    const std::string& keyName, const std::vector<ProjectorDisplay>& displays,
                                    const SizeOf& sizeOf) {
    OverlayKeySetup setup;
    setup.fill = ProjectorDisplay::match(fillID, fillName, displays);
    setup.key = ProjectorDisplay::match(keyID, keyName, displays);
    setup.connected = static_cast<std::int64_t>(displays.size());
    // Calling an empty std::function throws, so without sizeOf both sizes stay unset and
    // messages() leaves out the comparison of sizes.
    if (setup.fill && sizeOf) setup.fillSize = sizeOf(*setup.fill);
    if (setup.key && sizeOf) setup.keySize = sizeOf(*setup.key);
    return setup;
}

OverlayKeySetup OverlayKeySetup::saved(const Settings& defaults, const std::vector<ProjectorDisplay>& displays,
                                       const SizeOf& sizeOf) {
    return of(defaults.integer(overlayKeys::kDisplayID, 0), defaults.string(overlayKeys::kDisplayName).value_or(""),
              defaults.integer(overlayKeys::kKeyDisplayID, 0),
              defaults.string(overlayKeys::kKeyDisplayName).value_or(""), displays, sizeOf);
}

std::vector<std::string> OverlayKeySetup::messages() const {
    std::vector<std::string> out;
    // The checks add up rather than exclude each other: with one display connected and none
    // chosen, the list holds three messages. Their order matters, since overlay::keyClosedLine()
    // quotes only the first.
    if (connected <= 2) {
        out.push_back(
            "Key and fill needs 3 displays: this computer's, the fill's and the key's. " +
            (connected == 1 ? std::string("1 is connected.") : std::to_string(connected) + " are connected."));
    }
    if (!fill) out.push_back("Choose the fill display.");
    if (!key) {
        out.push_back("Choose the key display; the key opens there.");
    } else if (fill && fill->id == key->id) {
        out.push_back(
            "Fill and key are on the same display. Choose another key display; the key stays closed until "
            "then.");
    }
    // Equality covers points as well as pixels, so two displays with the same pixels but different
    // scaling are reported too; label() then shows the scaling.
    if (fillSize && keySize && *fillSize != *keySize) {
        out.push_back("The fill display is " + fillSize->label() + " and the key display " + keySize->label() +
                      ". Set both to the same resolution, or the key won't line up with the text.");
    }
    return out;
}

std::string OverlayKeySetup::logLine(OverlayKeyMode mode, const std::optional<ProjectorDisplay>& fill,
                                     const std::optional<ProjectorDisplay>& key) {
    // Both displays are named in either mode, so a change to luma also records the key display.
    return std::string("Overlay key: ") + (mode == OverlayKeyMode::keyAndFill ? "key and fill" : "luma") +
           "; fill on " + (fill ? fill->name : "Automatic") + ", key on " + (key ? key->name : "no display chosen");
}

}  // namespace cantavo
