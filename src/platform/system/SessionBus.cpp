#include "platform/system/SessionBus.h"

#include <sys/stat.h>

#include <cstdlib>
#include <string>

namespace cantavo::sessionbus {
namespace {

bool named(const char* variable) {
    const char* value = std::getenv(variable);
    return value && *value;
}

// The user's bus where libdbus, GLib and sd-bus all look when no address is named.
bool userBusThere() {
    if (!named("XDG_RUNTIME_DIR")) return false;
    const std::string socket = std::string(std::getenv("XDG_RUNTIME_DIR")) + "/bus";
    struct stat info {};
    return ::stat(socket.c_str(), &info) == 0 && S_ISSOCK(info.st_mode);
}

}  // namespace

void refuseLaunching() {
    if (named("DBUS_SESSION_BUS_ADDRESS") || userBusThere()) return;
    ::setenv("DBUS_SESSION_BUS_ADDRESS", kNoBusAddress, 1);
}

}  // namespace cantavo::sessionbus
