/*
 * Keeps a running and a total count per kind behind one mutex; each begin needs a matching end, or
 * the running count stays too high.
 */
#include "engines/RecognitionActivity.h"

#include <algorithm>

namespace cantavo {

RecognitionActivity& RecognitionActivity::shared() {
    static RecognitionActivity activity;
    return activity;
}

void RecognitionActivity::begin(Kind kind) {
    std::lock_guard guard(lock_);
    auto& count = counts_[static_cast<std::size_t>(kind)];
    ++count.running;
    ++count.began;
}

void RecognitionActivity::end(Kind kind) {
    std::lock_guard guard(lock_);
    auto& count = counts_[static_cast<std::size_t>(kind)];
    count.running = std::max(count.running - 1, 0);
}

RecognitionActivity::Count RecognitionActivity::count(Kind kind) const {
    std::lock_guard guard(lock_);
    // Returns a copy made under the lock, so both numbers belong to the same moment.
    return counts_[static_cast<std::size_t>(kind)];
}

}  // namespace cantavo
