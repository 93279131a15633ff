#pragma once
// The projector's stored settings, read with their defaults: the layout, the background and text
// colours in the stored form of RGBAColor, the caption size, Keep on Top and the chosen display.
// The subtitle overlay and the stream feed read some of the same keys.
#include <cstdint>
#include <string>

#include "display/ProjectorLayout.h"
#include "display/RGBAColor.h"

namespace cantavo {

class Settings;

namespace projectorKeys {
inline constexpr const char* kLayout = "projectorLayout";
inline constexpr const char* kBackground = "projectorBackground";
inline constexpr const char* kText = "projectorText";
inline constexpr const char* kCaptionSize = "captionSize";
inline constexpr const char* kKeepOnTop = "projectorKeepOnTop";
inline constexpr const char* kDisplayID = "projectorDisplayID";
inline constexpr const char* kDisplayName = "projectorDisplayName";
}  // namespace projectorKeys

class ProjectorSettings {
public:
    static constexpr double kDefaultCaptionSize = 60;
    static std::string defaultBackground() { return RGBAColor::black().storage(); }
    static std::string defaultText() { return RGBAColor::yellow().storage(); }

    explicit ProjectorSettings(Settings& defaults) : defaults_(defaults) {}

    ProjectorLayout layout() const;
    void setLayout(ProjectorLayout layout);
    // The stored texts, or the defaults when absent.
    std::string backgroundSetting() const;
    std::string textSetting() const;
    // The colours; opaque black and opaque yellow when the stored text does not read back.
    RGBAColor background() const;
    RGBAColor text() const;
    // The background reads back and its alpha is below 1 (an unreadable one counts as opaque).
    bool translucent() const;
    double captionSize() const;
    bool keepOnTop() const;
    std::int64_t displayID() const;
    std::string displayName() const;

    Settings& store() const { return defaults_; }

private:
    Settings& defaults_;
};

}  // namespace cantavo
