/*
 * Guards a detection's result, duration and started flag with one lock, so each getter returns a
 * whole copy.
 */
#include "engines/LanguageIdentification.h"

namespace cantavo {

std::optional<HeardLanguage> LanguageIdentification::heard() const {
    std::lock_guard guard(lock_);
    return heard_;
}

void LanguageIdentification::setHeard(HeardLanguage heard) {
    std::lock_guard guard(lock_);
    heard_ = std::move(heard);
}

bool LanguageIdentification::done() const {
    std::lock_guard guard(lock_);
    return done_;
}

// Test and set happen under one lock, so one caller gets true; nothing resets the flag, even after
// a failed detection.
bool LanguageIdentification::begin() {
    std::lock_guard guard(lock_);
    if (done_) return false;
    done_ = true;
    return true;
}

std::optional<double> LanguageIdentification::milliseconds() const {
    std::lock_guard guard(lock_);
    return milliseconds_;
}

void LanguageIdentification::setMilliseconds(double milliseconds) {
    std::lock_guard guard(lock_);
    milliseconds_ = milliseconds;
}

}  // namespace cantavo
