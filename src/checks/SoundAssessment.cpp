/*
 * Maps each sound verdict to its text name and back. The reverse lookup is given its own list of
 * verdicts, so a new verdict has to be added in both functions.
 */
#include "checks/SoundAssessment.h"

namespace cantavo {

std::string_view rawValue(SoundAssessment::Verdict verdict) {
    switch (verdict) {
        case SoundAssessment::Verdict::good: return "good";
        case SoundAssessment::Verdict::fair: return "fair";
        case SoundAssessment::Verdict::poor: return "poor";
        case SoundAssessment::Verdict::noSignal: return "noSignal";
    }
    return "good";
}

template <>
std::optional<SoundAssessment::Verdict> fromRaw<SoundAssessment::Verdict>(std::string_view raw) {
    using V = SoundAssessment::Verdict;
    return fromRawAmong(raw, {V::good, V::fair, V::poor, V::noSignal});
}

}  // namespace cantavo
