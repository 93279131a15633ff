#include "checks/SoundGuide.h"

#include <cmath>

namespace cantavo {

SoundGuide::Advice SoundGuide::levelAdvice(float speechDb, bool clipped) {
    if (clipped) return {"Clipping: lower the gain", Status::problem};
    if (speechDb < -60) return {"No signal", Status::problem};
    if (speechDb >= -24 && speechDb <= -12) return {"In range", Status::ok};
    const Status status = speechDb >= -32 && speechDb <= -6 ? Status::adjust : Status::problem;
    // How far the level is from the middle of the range, rounded half away from zero.
    const long correction = std::lround(std::fabs(speechDb - (-18.0f)));
    const std::string amount = std::to_string(correction) + " dB";
    return {(speechDb > -12 ? "Lower about " : "Raise about ") + amount, status};
}

}  // namespace cantavo
