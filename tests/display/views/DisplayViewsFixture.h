#pragma once
// The application object, the settings, the worship lyrics and the display services of one test,
// offscreen; with a screens file, several screens.
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "core/Files.h"
#include "core/Settings.h"
#include "display/WorshipLyricsSource.h"
#include "display/views/DisplayServices.h"

namespace cantavo::testing {

// Worship lyrics whose state a test sets.
class FakeWorship final : public WorshipLyricsSource {
public:
    bool on = false;
    LyricStyle shownStyle = LyricStyle::slide;
    LyricLayout shownLayout = LyricLayout::pair;
    double size = 60;
    RGBAColor banner = defaultBanner();

    bool isOn() const override { return on; }
    std::vector<std::vector<std::string>> shownPairs() const override { return {}; }
    LyricStyle style() const override { return shownStyle; }
    LyricLayout layout() const override { return shownLayout; }
    void setLayout(LyricLayout layout) override {
        shownLayout = layout;
        changed();
    }
    double lyricSize() const override { return size; }
    void setLyricSize(double value) override {
        size = value;
        changed();
    }
    RGBAColor bannerColor() const override { return banner; }
    void setBannerColor(const RGBAColor& color) override {
        banner = color;
        changed();
    }
    void set(bool isOn, LyricStyle style) {
        on = isOn;
        shownStyle = style;
        changed();
    }
};

inline QString pictures() {
    const QString folder = QString(CANTAVO_BINARY_DIR) + "/pictures/display";
    QDir().mkpath(folder);
    return folder;
}

// Sets the platform before the application object exists: offscreen, with the screens of
// `screensJson` when given.
inline const char* platformFor(const std::string& screensJson, const std::string& name) {
    static std::string value;
    value = "offscreen";
    if (!screensJson.empty()) {
        const std::string file = std::string(CANTAVO_BINARY_DIR) + "/" + name + "-screens.json";
        // Every test runs in a process of its own, several at once: a file rewritten in place could be
        // read half written by another.
        files::writeAtomically(file, screensJson);
        value += ":configfile=" + file;
    }
    setenv("QT_QPA_PLATFORM", value.c_str(), 1);
    return value.c_str();
}

class DisplayViewsTest : public ::testing::Test {
protected:
    explicit DisplayViewsTest(const std::string& screensJson = {}, const std::string& name = "one")
        : platform_(platformFor(screensJson, name)) {}

    const char* platform_;
    int argc_ = 1;
    char name_[32] = "display_views_tests";
    char* argv_[2] = {name_, nullptr};
    QApplication application_{argc_, argv_};
    std::unique_ptr<Settings> defaults_ = Settings::inMemory();
    FakeWorship worship_;
    std::vector<std::string> logged_;
    DisplayServices services_{*defaults_, worship_, [this](const std::string& line) { logged_.push_back(line); }};
};

// Lets posted work (the placement after a window shows, the cover's check) and deletions run.
inline void settleEvents() {
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

}  // namespace cantavo::testing
