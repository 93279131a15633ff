#pragma once
// The operator's caption text size, as the stream feed builds its style from it.

namespace cantavo {

class Settings;

struct CaptionStyle {
    static constexpr double kDefaultSize = 60;
    static constexpr double kSmallestSize = 40;
    static constexpr double kLargestSize = 100;

    // The number under "captionSize" kept within 40...100 points; 60 when the key is missing or
    // holds something that is not a number.
    static double size(const Settings& settings);
};

}  // namespace cantavo
