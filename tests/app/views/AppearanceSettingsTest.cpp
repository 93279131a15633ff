// The Settings window's appearance picker over a real settings store.
#include "app/views/AppStyle.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>

#include "core/Settings.h"

namespace cantavo {
namespace {

TEST(AppearanceSettings, AChoiceIsStoredAndAppliedAtOnceAndAChoiceMadeElsewhereShows) {
    // QApplication keeps references to argc and argv, so they are locals that outlive it.
    int argc = 1;
    char name[] = "app_views_tests";
    char* argv[] = {name, nullptr};
    QApplication application(argc, argv);
    auto defaults = Settings::inMemory();
    AppearanceSettings settings(*defaults);
    QComboBox* picker = settings.picker();
    EXPECT_EQ(picker->currentText(), "Same as the system");
    // Showing the default must not store it.
    EXPECT_FALSE(defaults->contains("appearance"));

    picker->setCurrentIndex(picker->findText("Dark"));
    // Qt emits activated only for a user's choice, not for setCurrentIndex(), so the test emits it
    // itself.
    Q_EMIT picker->activated(picker->currentIndex());
    EXPECT_EQ(defaults->string("appearance"), std::optional<std::string>("dark"));
    // Lightness runs from 0 to 255; a dark window colour lies well below the middle.
    EXPECT_LT(QApplication::palette().color(QPalette::Window).lightness(), 100);

    picker->setCurrentIndex(picker->findText("Same as the system"));
    Q_EMIT picker->activated(picker->currentIndex());
    EXPECT_EQ(defaults->string("appearance"), std::optional<std::string>("system"));

    // Written past the picker, which must follow the store by itself.
    defaults->setString("appearance", "light");
    EXPECT_EQ(picker->currentText(), "Light");
    applyAppearance(AppAppearance::system);
}

}  // namespace
}  // namespace cantavo
