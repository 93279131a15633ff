/*
 * Keeps one process-wide timing receiver behind a mutex; active hands out shared ownership, so a
 * receiver replaced by install lives on while a caller still holds it.
 */
#include "engines/DecodeTimings.h"

#include <mutex>

namespace cantavo {
namespace {

std::mutex& slotLock() {
    static std::mutex lock;
    return lock;
}
std::shared_ptr<DecodeTimings>& slot() {
    static std::shared_ptr<DecodeTimings> installed;
    return installed;
}

}  // namespace

std::shared_ptr<DecodeTimings> DecodeTimings::active() {
    std::lock_guard guard(slotLock());
    return slot();
}

void DecodeTimings::install(std::shared_ptr<DecodeTimings> timings) {
    std::lock_guard guard(slotLock());
    slot() = std::move(timings);
}

}  // namespace cantavo
