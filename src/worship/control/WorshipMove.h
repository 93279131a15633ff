#pragma once
// One change of what the worship screen shows, as the moves file keeps it: when (the worship
// clock), which line (also the line a blank hides), its slide number, whether the screen is blank,
// who moved it and why.
#include <optional>
#include <string>
#include <string_view>

#include "worship/following/WorshipFollower.h"

namespace cantavo {

struct WorshipMove {
    // The operator moved the screen (or set the move off); the app moved it while following the
    // singing; or, while the operator steers, where the app would have gone.
    enum class By { byOperator, app, shadow };

    double t = 0;
    std::optional<WorshipFollower::Position> position{};
    std::optional<int> slide{};
    bool blank = false;
    By by = By::byOperator;
    std::string why{};

    bool operator==(const WorshipMove&) const = default;

    // "operator", "app", "shadow"; exactly these texts, letter case included.
    static std::string_view rawValue(By by);
    static std::optional<By> fromRaw(std::string_view raw);
};

}  // namespace cantavo
