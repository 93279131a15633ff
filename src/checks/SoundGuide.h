#pragma once
#include <optional>
#include <string>
#include <vector>

#include "checks/SoundAssessment.h"

namespace cantavo {

// The guided sound check's rules and texts: turns one judgement of the sound into a short table an
// operator at the sound desk works through, picks the one next step, and gives the one-line level
// advice of the level gauge. Every level aims at -18 dB of speech.
namespace SoundGuide {

enum class Status { ok, adjust, problem };

struct Row {
    std::string name;  // unique within a guide
    std::string value;
    std::string target;
    Status status = Status::ok;
    std::optional<std::string> advice;
    bool operator==(const Row&) const = default;
};

struct Guide {
    std::vector<Row> rows;
    std::optional<std::string> next;  // the most urgent advice; none when every row is ok
    bool operator==(const Guide&) const = default;
};

struct LevelAdvice {
    std::string text;
    Status status = Status::ok;
    bool operator==(const LevelAdvice&) const = default;
};

// `inputs` is the number of the device's input channels; `floatInput` whether it sends 32-bit
// floating-point samples.
Guide guide(const SoundAssessment& assessment, int inputs, bool floatInput);
// `clipped`: some input reached full scale recently.
LevelAdvice levelAdvice(float speechDb, bool clipped);

}  // namespace SoundGuide
}  // namespace cantavo
