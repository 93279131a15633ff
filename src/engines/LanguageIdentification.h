#pragma once
#include <mutex>
#include <optional>

#include "language/Languages.h"

namespace cantavo {

// The record of one spoken-language detection of an utterance. A decode that runs forced to a
// language fills it once; the recognizer hands it out and the line assembler reads it from
// another thread. Every field is read and written under the record's own lock.
class LanguageIdentification {
public:
    LanguageIdentification() = default;
    LanguageIdentification(const LanguageIdentification&) = delete;
    LanguageIdentification& operator=(const LanguageIdentification&) = delete;

    // The detected language and its probability; none until a detection succeeds.
    std::optional<HeardLanguage> heard() const;
    void setHeard(HeardLanguage heard);
    // True once a detection has started.
    bool done() const;
    // Marks the detection as started; true when it had not started before, so that only one
    // detection runs per record.
    bool begin();
    // How long the detection took; none until an attempt has ended.
    std::optional<double> milliseconds() const;
    void setMilliseconds(double milliseconds);

private:
    mutable std::mutex lock_;
    std::optional<HeardLanguage> heard_;
    bool done_ = false;
    std::optional<double> milliseconds_;
};

}  // namespace cantavo
