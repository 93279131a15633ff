/*
 * Converts By to its stored text and back; fromRaw searches through rawValue, so both directions
 * share one set of spellings and unknown text gives nullopt.
 */
#include "worship/control/WorshipMove.h"

namespace cantavo {

std::string_view WorshipMove::rawValue(By by) {
    switch (by) {
        case By::byOperator: return "operator";
        case By::app: return "app";
        case By::shadow: return "shadow";
    }
    return "operator";
}

std::optional<WorshipMove::By> WorshipMove::fromRaw(std::string_view raw) {
    for (By by : {By::byOperator, By::app, By::shadow}) {
        if (rawValue(by) == raw) return by;
    }
    return std::nullopt;
}

}  // namespace cantavo
