#pragma once
// The session bus as the libraries of this program look for it. With none named in
// DBUS_SESSION_BUS_ADDRESS and none at $XDG_RUNTIME_DIR/bus, libdbus (under Qt's accessibility
// bridge) and GLib start a bus of their own through dbus-launch while an X display is set, and that
// bus daemon goes on running after the program quits.
namespace cantavo::sessionbus {

// The address set when there is no session bus: no library opens it, so each of them goes without
// a bus instead of starting one.
inline constexpr const char* kNoBusAddress = "disabled:";

// First thing in main, before any thread starts: where no session bus can be found, names the
// address no library opens. A bus that is there is left as the libraries find it.
void refuseLaunching();

}  // namespace cantavo::sessionbus
