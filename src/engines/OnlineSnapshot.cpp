/*
 * Keeps one process-wide atomic flag, so reads and writes need no lock.
 */
#include "engines/OnlineSnapshot.h"

#include <atomic>

namespace cantavo {
namespace {
std::atomic<bool> gOnline{true};
}

bool OnlineSnapshot::read() { return gOnline.load(); }
void OnlineSnapshot::write(bool online) { gOnline.store(online); }

}  // namespace cantavo
