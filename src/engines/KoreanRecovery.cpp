/*
 * Chooses, at each run start, whether the recognizer gets a language split, and keeps that choice
 * for the whole run. beginRun writes the choice and split reads it under one lock, so a setting
 * changed in mid-run takes effect at the next beginRun.
 */
#include "engines/KoreanRecovery.h"

#include <cstdio>
#include <cstdlib>

#include "core/Settings.h"

namespace cantavo {

const LanguageSplit& KoreanRecovery::fixedSplit() {
    static const LanguageSplit split = [] {
        auto parsed = LanguageSplit::parse("lost,bar,win3");
        // The text is a constant, so a parse failure means the parser and the text no longer
        // agree; the process stops.
        if (!parsed) {
            std::fprintf(stderr, "The Korean recovery's language split does not parse\n");
            std::abort();
        }
        return *parsed;
    }();
    return split;
}

KoreanRecovery::KoreanRecovery(std::function<bool()> isOn) : isOn_(std::move(isOn)) {}

std::function<bool()> KoreanRecovery::readingSetting(const Settings& store) {
    // The store is captured by reference and must outlive the returned function.
    return [&store] { return isEnabled(store); };
}

bool KoreanRecovery::isEnabled(const Settings& store) { return store.boolValue(kSettingKey, false); }

void KoreanRecovery::beginRun(SourceLanguage source) {
    std::optional<LanguageSplit> split;
    // The setting is asked before the lock is taken, so the callback never runs under it.
    if (source == SourceLanguage::koreanInterpreted && isOn_()) split = fixedSplit();
    std::lock_guard guard(lock_);
    // Assigned even when empty, which clears the split of the previous run.
    split_ = std::move(split);
}

std::optional<LanguageSplit> KoreanRecovery::split() const {
    std::lock_guard guard(lock_);
    return split_;
}

std::optional<std::string> KoreanRecovery::headerLine(bool on, SourceLanguage source, SpeechEngine speech) {
    if (!on) return std::nullopt;
    if (source != SourceLanguage::koreanInterpreted) {
        return "Recover Korean over the interpreter: on, not used: Korean + English interpreter only";
    }
    if (speech == SpeechEngine::whisper) return "Recover Korean over the interpreter: on (split lost,bar,win3)";
    return "Recover Korean over the interpreter: on, not used: Enhanced speech only";
}

}  // namespace cantavo
