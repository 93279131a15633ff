/*
 * Handles the usual editing keys for the whole application: a filter on qApp sees each key press,
 * actionFor() names the matching slot, and the filter calls it on the focused text widget. Other
 * events pass through untouched.
 */
#include "app/views/EditShortcuts.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextEdit>

namespace cantavo {
namespace {

// Editable and read-only text both: a read-only view still copies and selects.
bool isTextView(QObject* widget) {
    // A class added here needs slots with the names actionFor() returns.
    return qobject_cast<QLineEdit*>(widget) || qobject_cast<QTextEdit*>(widget) ||
           qobject_cast<QPlainTextEdit*>(widget);
}

class Filter final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* target, QEvent* event) override {
        if (event->type() != QEvent::KeyPress) return false;
        auto action = EditShortcuts::actionFor(*static_cast<QKeyEvent*>(event));
        if (!action) return false;
        QWidget* focus = QApplication::focusWidget();
        // Key presses go to the focus widget; the same event reaching its parents is not asked again.
        if (!focus || target != focus || !isTextView(focus)) return false;
        // True consumes the key press, so the widget does not paste a second time; if no such slot
        // exists, false lets it through.
        return QMetaObject::invokeMethod(focus, std::string(*action).c_str(), Qt::DirectConnection);
    }
};

// Becomes null by itself when qApp deletes the filter.
QPointer<QObject> installed;

}  // namespace

// Needs an existing QApplication, which owns the filter; repeated calls do nothing.
void EditShortcuts::install() {
    if (installed) return;
    installed = new Filter(qApp);
    qApp->installEventFilter(installed);
}

QObject* EditShortcuts::filter() { return installed.data(); }

std::optional<std::string_view> EditShortcuts::actionFor(const QKeyEvent& event) {
    const Qt::KeyboardModifiers modifiers = event.modifiers();
    // Ctrl with Alt is left alone, as AltGr can arrive that way when typing characters.
    if (!(modifiers & Qt::ControlModifier) || (modifiers & (Qt::AltModifier | Qt::MetaModifier))) return std::nullopt;
    const bool shift = modifiers & Qt::ShiftModifier;
    switch (event.key()) {
        case Qt::Key_Z: return shift ? "redo" : "undo";
        case Qt::Key_X: return shift ? std::nullopt : std::optional<std::string_view>("cut");
        case Qt::Key_C: return shift ? std::nullopt : std::optional<std::string_view>("copy");
        case Qt::Key_V: return shift ? std::nullopt : std::optional<std::string_view>("paste");
        case Qt::Key_A: return shift ? std::nullopt : std::optional<std::string_view>("selectAll");
        default: return std::nullopt;
    }
}

}  // namespace cantavo
