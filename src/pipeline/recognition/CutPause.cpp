/*
 * Gives each cut rule its text form and finds the rule again from that text, so a new rule belongs
 * in both the switch and the list.
 */
#include "pipeline/recognition/CutPause.h"

namespace cantavo {

std::string_view rawValue(CutRule rule) {
    switch (rule) {
        case CutRule::stop: return "stop";
        case CutRule::silence: return "silence";
        case CutRule::pause: return "pause";
        case CutRule::cap: return "cap";
    }
    return "stop";
}

template <>
std::optional<CutRule> fromRaw<CutRule>(std::string_view raw) {
    return fromRawAmong(raw, {CutRule::stop, CutRule::silence, CutRule::pause, CutRule::cap});
}

}  // namespace cantavo
