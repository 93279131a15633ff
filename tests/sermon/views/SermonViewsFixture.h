#pragma once
// What the tests of the sermon views share: an application object per test, the surroundings of a
// fixed moment, light and dark palettes, and pictures saved in the build folder.
#include <chrono>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include <QApplication>
#include <QDir>
#include <QPalette>
#include <QStyle>
#include <QStyleFactory>
#include <QWidget>

#include <gtest/gtest.h>

#include "core/Dates.h"
#include "language/LanguagePack.h"
#include "sermon/SermonPrepPanelRows.h"

// QStrings in failure messages as text.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

namespace cantavo::testing {

inline const Date kNow = dates::localDate(2026, 12, 14, 10, 0, 0);

// The application object of one test: made before it and gone after it, in the Fusion style with
// its light palette.
class WithApplication : public ::testing::Test {
protected:
    WithApplication() {
        QApplication::setStyle(QStyleFactory::create("Fusion"));
        QApplication::setPalette(QApplication::style()->standardPalette());
    }

    int argc_ = 1;
    char name_[32] = "sermon_views_tests";
    char* argv_[2] = {name_, nullptr};
    QApplication application_{argc_, argv_};
};

// Surroundings at kNow: the given pack, signed out unless told, the active group if any.
inline SermonPrepSurroundings surroundingsAt(std::shared_ptr<const LanguagePack> pack, bool signedIn = false,
                                             std::optional<std::string> group = std::nullopt) {
    SermonPrepSurroundings s;
    s.languagePack = [pack] { return pack; };
    s.signedIn = [signedIn] { return signedIn; };
    s.activeGroup = [group] { return group; };
    s.groupName = [](const std::string& id) { return id == "B" ? std::string("Youth") : "Group " + id; };
    s.now = [] { return kNow; };
    s.locale = "en_US";
    s.observe = nullptr;
    return s;
}

// A dark palette like a desktop's dark appearance.
inline QPalette darkPalette() {
    QPalette p;
    const QColor window(40, 40, 42), base(30, 30, 32), text(235, 235, 235);
    for (auto group : {QPalette::Active, QPalette::Inactive}) {
        p.setColor(group, QPalette::Window, window);
        p.setColor(group, QPalette::WindowText, text);
        p.setColor(group, QPalette::Base, base);
        p.setColor(group, QPalette::AlternateBase, window);
        p.setColor(group, QPalette::Text, text);
        p.setColor(group, QPalette::Button, QColor(60, 60, 64));
        p.setColor(group, QPalette::ButtonText, text);
        p.setColor(group, QPalette::Highlight, QColor(10, 100, 220));
        p.setColor(group, QPalette::HighlightedText, Qt::white);
        p.setColor(group, QPalette::ToolTipBase, window);
        p.setColor(group, QPalette::ToolTipText, text);
        p.setColor(group, QPalette::PlaceholderText, QColor(140, 140, 140));
    }
    p.setColor(QPalette::Disabled, QPalette::Window, window);
    p.setColor(QPalette::Disabled, QPalette::Base, base);
    p.setColor(QPalette::Disabled, QPalette::Button, QColor(50, 50, 54));
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        p.setColor(QPalette::Disabled, role, QColor(120, 120, 120));
    }
    return p;
}

// Saves a picture of the widget as build/.../pictures/sermon/<name>.
inline bool savePicture(QWidget& widget, const QString& name) {
    const QString folder = QString(CANTAVO_BINARY_DIR) + "/pictures/sermon";
    QDir().mkpath(folder);
    return widget.grab().save(folder + "/" + name);
}

}  // namespace cantavo::testing
