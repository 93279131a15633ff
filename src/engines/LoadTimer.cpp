/*
 * Sets a one-way flag under a lock: once a download status arrives, nothing clears it.
 */
#include "engines/LoadTimer.h"

namespace cantavo {

void LoadTimer::noteStatus(const std::string& text) {
    if (text.rfind("Downloading", 0) != 0) return;
    std::lock_guard guard(lock_);
    downloaded_ = true;
}

bool LoadTimer::downloaded() const {
    std::lock_guard guard(lock_);
    return downloaded_;
}

}  // namespace cantavo
