#pragma once
#include <optional>
#include <string_view>

class QKeyEvent;
class QObject;

namespace cantavo {

// The standard editing keys (cut, copy, paste, select all, undo, redo) for the text field or text
// view that has the keyboard focus, through one filter on the whole application: Ctrl with X, C,
// V, A, Z, and Ctrl+Shift+Z to redo. Keys aimed elsewhere pass on unchanged, to the menus and the
// focused control. Main thread only.
struct EditShortcuts {
    // Installs the filter once per process; later calls leave it as it is.
    static void install();
    // The installed filter; none before install().
    static QObject* filter();
    // The text view slot a key press asks for ("cut", "copy", "paste", "selectAll", "undo",
    // "redo"); none for any other key. Ctrl is required, Alt and Meta are not allowed; Shift only
    // with Z. The key counts whatever Caps Lock says.
    static std::optional<std::string_view> actionFor(const QKeyEvent& event);
};

}  // namespace cantavo
