#pragma once
// What is remembered of one input device: the channel the captions hear and the captions gain,
// for the device and for each of its channel choices.
//
// Keys (the device key is its identifier, else its menu name, else "default"):
//   "inputChoice.<key>"                  the choice: "input<n>" (n counted from 1) or "mix"
//   "inputGainDb.<key>"                  the gain in dB of the last choice used
//   "inputGainDb.<key>.input<n>" / ".mix" the gain in dB of one choice
// Older keys, read and moved to the keys above (then removed) when the device has an identifier:
//   "inputChoice.<device name>", "inputGainDb.<device name>", "inputGainDb.<device name>.<choice>"
//     (kept by the device's name), and
//   "inputChoice" (a 0-based channel number, -1 for all inputs mixed) and "inputGainDb" (kept for
//     every device at once).
// A remembered choice is used only while the device still offers it.
#include <optional>
#include <string>
#include <vector>

#include "audio/AudioInputPlan.h"
#include "audio/InputChoice.h"

namespace cantavo {

class Settings;

struct InputMemory {
    static constexpr const char* kChoicePrefix = "inputChoice.";
    static constexpr const char* kGainPrefix = "inputGainDb.";
    static constexpr const char* kOldChoiceKey = "inputChoice";
    static constexpr const char* kOldGainKey = "inputGainDb";

    std::optional<std::string> menu;        // the device's name in the Device menu
    std::optional<std::string> device;      // its identifier
    std::optional<std::string> deviceName;  // its name, when it is connected
    int channels = 1;
    bool chosenMissing = false;  // the chosen device is not connected

    // The memory of the device a plan was made for (`uid` none: Automatic).
    static InputMemory make(const std::optional<std::string>& uid, const AudioInputPlan& plan);

    std::string key() const;
    // The saved choice (moving older keys); input(0) when nothing usable is saved.
    InputChoice choice(Settings& settings) const;
    // The device's gain in dB (moving older keys); 0 when nothing is saved.
    float gain(Settings& settings) const;
    // The gain saved for one choice; none when absent or not a number.
    std::optional<float> ownGain(const InputChoice& choice, const Settings& settings) const;
    // Stores the gain for that choice and as the device's gain.
    void save(float gain, const InputChoice& choice, Settings& settings) const;
    void saveChoice(const InputChoice& choice, Settings& settings) const;
    // Moves every older key of this device; the log line when anything moved.
    std::optional<std::string> migrate(Settings& settings) const;

    static std::string choiceText(const InputChoice& choice);
    static std::string choiceSuffix(const InputChoice& choice);

private:
    bool offers(const InputChoice& choice) const;
    std::vector<std::string> oldKeys() const;
};

}  // namespace cantavo
