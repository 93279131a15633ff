#pragma once
// The operator's advice about the sound the captions hear.
#include <string>

namespace cantavo {

struct SoundGuide {
    enum class Status { ok, adjust, problem };
    struct Advice {
        std::string text;
        Status status = Status::ok;
        bool operator==(const Advice&) const = default;
    };
    // The advice for a speech level in dB and whether an input reached full scale recently:
    // "Clipping: lower the gain", "No signal" below -60 dB, "In range" from -24 to -12 dB, else
    // "Lower about <n> dB" or "Raise about <n> dB" towards -18 dB.
    static Advice levelAdvice(float speechDb, bool clipped);
};

}  // namespace cantavo
