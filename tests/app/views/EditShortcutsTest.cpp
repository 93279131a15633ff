// The editing keys with real key events on real widgets: the table of keys, a text field that
// cuts, copies, pastes, selects, undoes and redoes through them, a focused button that gets its key
// unchanged, and one filter however often it is installed. The field is rendered to a PNG.
#include "app/views/EditShortcuts.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace cantavo;

namespace {

class EditShortcutsTest : public ::testing::Test {
protected:
    int argc_ = 1;
    char name_[32] = "app_views_tests";
    char* argv_[2] = {name_, nullptr};
    QApplication application_{argc_, argv_};
};

QKeyEvent press(int key, Qt::KeyboardModifiers modifiers, const QString& text = {}) {
    return QKeyEvent(QEvent::KeyPress, key, modifiers, text);
}

// Sends a key press to the focused widget, as the window system would.
void type(int key, Qt::KeyboardModifiers modifiers, const QString& text = {}) {
    QKeyEvent event = press(key, modifiers, text);
    QApplication::sendEvent(QApplication::focusWidget(), &event);
}

// Counts the key presses that reach an object.
class KeyCounter : public QObject {
public:
    int presses = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::KeyPress) ++presses;
        return false;
    }
};

}  // namespace

TEST_F(EditShortcutsTest, TheKeyTable) {
    struct Case {
        int key;
        Qt::KeyboardModifiers modifiers;
        QString text;
        std::optional<std::string_view> action;
    };
    const Qt::KeyboardModifiers ctrl = Qt::ControlModifier;
    const Case cases[] = {
        {Qt::Key_X, ctrl, "x", "cut"},
        {Qt::Key_C, ctrl, "c", "copy"},
        {Qt::Key_V, ctrl, "v", "paste"},
        {Qt::Key_A, ctrl, "a", "selectAll"},
        {Qt::Key_Z, ctrl, "z", "undo"},
        {Qt::Key_Z, ctrl | Qt::ShiftModifier, "Z", "redo"},
        {Qt::Key_X, ctrl | Qt::ShiftModifier, "X", std::nullopt},
        {Qt::Key_C, ctrl | Qt::AltModifier, "c", std::nullopt},
        {Qt::Key_V, ctrl | Qt::MetaModifier, "v", std::nullopt},
        {Qt::Key_C, Qt::NoModifier, "c", std::nullopt},
        {Qt::Key_C, Qt::ShiftModifier, "C", std::nullopt},
        {Qt::Key_B, ctrl, "b", std::nullopt},
        // Caps Lock gives an upper-case character; the key is the same.
        {Qt::Key_C, ctrl, "C", "copy"},
        {Qt::Key_C, ctrl | Qt::KeypadModifier, "c", "copy"},
    };
    for (const auto& c : cases) {
        QKeyEvent event = press(c.key, c.modifiers, c.text);
        EXPECT_EQ(EditShortcuts::actionFor(event), c.action) << c.key << " " << c.modifiers.toInt();
    }
}

TEST_F(EditShortcutsTest, TheFocusedTextFieldEditsThroughTheKeys) {
    EditShortcuts::install();
    QObject* first = EditShortcuts::filter();
    EditShortcuts::install();
    EXPECT_EQ(EditShortcuts::filter(), first);
    ASSERT_NE(first, nullptr);

    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* field = new QLineEdit(&window);
    auto* button = new QPushButton("Start", &window);
    layout->addWidget(field);
    layout->addWidget(button);
    window.resize(420, 90);
    window.show();
    QApplication::setActiveWindow(&window);
    field->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), field);

    // The field's own handling would act a second time if the filter did not swallow the key.
    KeyCounter fieldKeys;
    field->installEventFilter(&fieldKeys);
    field->insert("In the beginning");
    type(Qt::Key_A, Qt::ControlModifier, "a");
    EXPECT_EQ(field->selectedText(), "In the beginning");
    type(Qt::Key_C, Qt::ControlModifier, "C");  // Caps Lock on
    EXPECT_EQ(QApplication::clipboard()->text(), "In the beginning");
    type(Qt::Key_X, Qt::ControlModifier, "x");
    EXPECT_EQ(field->text(), "");
    type(Qt::Key_V, Qt::ControlModifier, "v");
    type(Qt::Key_V, Qt::ControlModifier, "v");
    EXPECT_EQ(field->text(), "In the beginningIn the beginning");
    type(Qt::Key_Z, Qt::ControlModifier, "z");
    EXPECT_EQ(field->text(), "In the beginning");
    type(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier, "Z");
    EXPECT_EQ(field->text(), "In the beginningIn the beginning");
    EXPECT_EQ(fieldKeys.presses, 0);

    // Keys that are not editing keys reach the field.
    type(Qt::Key_C, Qt::ControlModifier | Qt::AltModifier);
    type(Qt::Key_X, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(fieldKeys.presses, 2);
    type(Qt::Key_A, Qt::ControlModifier, "a");
    const QString folder = QString(CANTAVO_BINARY_DIR) + "/pictures/app";
    QDir().mkpath(folder);
    EXPECT_TRUE(window.grab().save(folder + "/edit-shortcuts-select-all.png"));

    // A focused button gets Ctrl+C unchanged, for the menus and itself.
    button->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), button);
    KeyCounter buttonKeys;
    button->installEventFilter(&buttonKeys);
    QApplication::clipboard()->setText("kept");
    type(Qt::Key_C, Qt::ControlModifier, "c");
    EXPECT_EQ(buttonKeys.presses, 1);
    EXPECT_EQ(QApplication::clipboard()->text(), "kept");
}
