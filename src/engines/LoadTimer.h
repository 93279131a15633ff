#pragma once
#include <mutex>
#include <string>

#include "core/Time.h"

namespace cantavo {

// Times one engine load and notes whether it downloaded anything. Status texts arrive on any
// thread, so the note is kept under a lock.
class LoadTimer {
public:
    explicit LoadTimer(Instant start) : start_(start) {}

    // A text beginning with "Downloading" marks the load as downloaded.
    void noteStatus(const std::string& text);
    bool downloaded() const;
    Instant start() const { return start_; }
    Seconds elapsed(Instant now) const { return now - start_; }

private:
    mutable std::mutex lock_;
    Instant start_;
    bool downloaded_ = false;
};

}  // namespace cantavo
