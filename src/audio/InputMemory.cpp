/*
 * Turns a device plan into settings keys and uses them to load, store and move the choice and gain
 * remembered for one input device. make fills in the names, key picks the one that settings are
 * filed under, and the loaders look there first, then under older keys. Loading through choice or
 * gain can therefore write: the first usable older value is stored under the current key and its
 * old key removed. migrate runs the same moves for the whole device and also carries over the
 * gains of single choices.
 */
#include "audio/InputMemory.h"

#include <cmath>

#include "audio/InputGain.h"
#include "core/Settings.h"

namespace cantavo {

namespace {

// Gives none for anything malformed instead of throwing. For "input3" the digits parse as 3 and
// the result is channel 2, counted from 0; "input3x" fails because stoi uses one character of the
// two, and "input0" fails the lower bound.
std::optional<InputChoice> readChoice(const Settings& settings, const std::string& key) {
    if (auto text = settings.string(key)) {
        if (*text == "mix") return InputChoice::mix();
        if (text->rfind("input", 0) == 0 && text->size() > 5) {
            try {
                std::size_t used = 0;
                int n = std::stoi(text->substr(5), &used);
                if (used == text->size() - 5 && n >= 1) return InputChoice::input(n - 1);
            } catch (...) {}
        }
        // A string that matches neither form ends the search here, so it is not tried as an older
        // channel number.
        return std::nullopt;
    }
    // The older form: a channel number counted from 0, -1 for all inputs mixed.
    if (auto json = settings.jsonText(key); json && (*json == "true" || *json == "false")) return std::nullopt;
    if (auto n = settings.integer(key)) {
        if (*n == -1) return InputChoice::mix();
        // The upper bound keeps the cast to int in range, whatever number was stored.
        if (*n >= 0 && *n < 1024) return InputChoice::input(static_cast<int>(*n));
    }
    return std::nullopt;
}

// Booleans are turned away before the number is asked for, and NaN or infinity before the clamp,
// so a caller gets either none or a finite gain passed through clampDb.
std::optional<float> readGain(const Settings& settings, const std::string& key) {
    if (auto json = settings.jsonText(key); json && (*json == "true" || *json == "false")) return std::nullopt;
    auto v = settings.number(key);
    if (!v || !std::isfinite(*v)) return std::nullopt;
    return InputGain::clampDb(static_cast<float>(*v));
}

}  // namespace

InputMemory InputMemory::make(const std::optional<std::string>& uid, const AudioInputPlan& plan) {
    InputMemory m;
    m.device = uid ? uid : (plan.input ? std::optional<std::string>(plan.input->uid) : std::nullopt);
    if (plan.chosen) {
        m.deviceName = plan.chosen->name;
    } else if (!uid && plan.input) {
        // The plan's input lends its name only when no device was asked for. With a chosen device
        // that is absent, the name stays empty, so another device's name is not attached to its
        // identifier.
        m.deviceName = plan.input->name;
    }
    m.menu = m.deviceName;
    m.channels = plan.channels;
    m.chosenMissing = uid.has_value() && !plan.chosen;
    return m;
}

std::string InputMemory::key() const {
    if (device && !device->empty()) return *device;
    if (menu && !menu->empty()) return *menu;
    return "default";
}

std::string InputMemory::choiceText(const InputChoice& choice) {
    return choice.isMix() ? "mix" : "input" + std::to_string(*choice.channel() + 1);
}

std::string InputMemory::choiceSuffix(const InputChoice& choice) { return choiceText(choice); }

bool InputMemory::offers(const InputChoice& choice) const {
    for (const auto& c : InputChoice::choices(channels)) {
        if (c == choice) return true;
    }
    return false;
}

std::vector<std::string> InputMemory::oldKeys() const {
    // Keys kept by the device's name, while it now has an identifier of its own.
    std::vector<std::string> names;
    // A name equal to the identifier is left out, since old and new key would then be the same and
    // removing the old one would delete the value just stored.
    if (device && deviceName && !deviceName->empty() && *deviceName != *device) names.push_back(*deviceName);
    return names;
}

InputChoice InputMemory::choice(Settings& settings) const {
    const std::string k = kChoicePrefix + key();
    // Once the current key exists, older keys are not consulted, even if its value is unreadable
    // or no longer offered. Such a value gives input(0) and stays stored, so it works again when
    // the device offers that channel.
    if (settings.contains(k)) {
        auto saved = readChoice(settings, k);
        return saved && offers(*saved) ? *saved : InputChoice::input(0);
    }
    std::vector<std::string> older;
    for (const auto& name : oldKeys()) older.push_back(kChoicePrefix + name);
    older.push_back(kOldChoiceKey);
    for (const auto& oldKey : older) {
        auto saved = readChoice(settings, oldKey);
        // An older choice the device does not offer now, such as "input4" with two channels, is
        // skipped and kept in place.
        if (!saved || !offers(*saved)) continue;
        settings.setString(k, choiceText(*saved));
        settings.remove(oldKey);
        return *saved;
    }
    return InputChoice::input(0);
}

float InputMemory::gain(Settings& settings) const {
    const std::string k = kGainPrefix + key();
    if (settings.contains(k)) return readGain(settings, k).value_or(0.0f);
    std::vector<std::string> older;
    for (const auto& name : oldKeys()) older.push_back(kGainPrefix + name);
    // The key shared by all devices comes last, so a gain kept under this device's name wins over
    // it.
    older.push_back(kOldGainKey);
    for (const auto& oldKey : older) {
        auto saved = readGain(settings, oldKey);
        if (!saved) continue;
        settings.setNumber(k, *saved);
        settings.remove(oldKey);
        return *saved;
    }
    return 0.0f;
}

// Reads only: it neither moves older keys nor falls back to the device's gain, so none tells the
// caller that this choice has no gain of its own.
std::optional<float> InputMemory::ownGain(const InputChoice& choice, const Settings& settings) const {
    return readGain(settings, kGainPrefix + key() + "." + choiceSuffix(choice));
}

void InputMemory::save(float gain, const InputChoice& choice, Settings& settings) const {
    float db = InputGain::clampDb(gain);
    settings.setNumber(kGainPrefix + key() + "." + choiceSuffix(choice), db);
    settings.setNumber(kGainPrefix + key(), db);
}

void InputMemory::saveChoice(const InputChoice& choice, Settings& settings) const {
    settings.setString(kChoicePrefix + key(), choiceText(choice));
}

std::optional<std::string> InputMemory::migrate(Settings& settings) const {
    const std::string k = key();
    std::vector<std::string> older{kOldChoiceKey, kOldGainKey};
    for (const auto& name : oldKeys()) {
        older.push_back(kChoicePrefix + name);
        older.push_back(kGainPrefix + name);
        for (const auto& c : InputChoice::choices(std::max(channels, 1))) {
            older.push_back(kGainPrefix + name + "." + choiceSuffix(c));
        }
    }
    // Noted before anything moves, so that the count at the end can be taken from the keys that
    // have disappeared.
    std::vector<std::string> present;
    for (const auto& oldKey : older) {
        if (settings.contains(oldKey)) present.push_back(oldKey);
    }
    if (present.empty()) return std::nullopt;

    // Called for its side effect of moving the older key; the returned choice is not needed.
    if (!settings.contains(kChoicePrefix + k)) choice(settings);
    if (!settings.contains(kGainPrefix + k)) gain(settings);
    for (const auto& name : oldKeys()) {
        for (const auto& c : InputChoice::choices(std::max(channels, 1))) {
            std::string oldKey = kGainPrefix + name + "." + choiceSuffix(c);
            auto saved = readGain(settings, oldKey);
            if (!saved) continue;
            std::string newKey = kGainPrefix + k + "." + choiceSuffix(c);
            // A gain already stored under the new key wins, and the old one is removed either way.
            if (!settings.contains(newKey)) settings.setNumber(newKey, *saved);
            settings.remove(oldKey);
        }
    }
    int moved = 0;
    for (const auto& oldKey : present) {
        if (!settings.contains(oldKey)) ++moved;
    }
    if (moved == 0) return std::nullopt;
    return "Input memory: moved " + std::to_string(moved) + (moved == 1 ? " older setting" : " older settings") +
           " to the keys of " + deviceName.value_or(k);
}

}  // namespace cantavo
