/*
 * Sets the application's colours for the chosen appearance and offers the widget that chooses it.
 * Picking an entry saves the choice to the settings and then applies it at once. The widget also
 * observes the saved setting, so its picker follows changes made elsewhere, though such a change
 * moves only the picker and does not recolour the application. applyAppearance() should first run
 * before anything else alters the palette, since it remembers the palette it finds.
 */
#include "app/views/AppStyle.h"

#include <QApplication>
#include <QComboBox>
#include <QFormLayout>
#include <QPalette>
#include <QStyle>
#include <QStyleFactory>

#include "core/Settings.h"

namespace cantavo {
namespace {

QPalette darkPalette() {
    QPalette p;
    const QColor window(0x2b, 0x2b, 0x2d), base(0x1e, 0x1e, 0x20), text(0xea, 0xea, 0xec);
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    // lighter(110) multiplies the brightness by 1.1, here from 45 to about 49 of 255, so alternate
    // rows differ only slightly from the window.
    p.setColor(QPalette::AlternateBase, window.lighter(110));
    p.setColor(QPalette::ToolTipBase, base);
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::PlaceholderText, QColor(0x9a, 0x9a, 0xa0));
    p.setColor(QPalette::Button, QColor(0x3a, 0x3a, 0x3d));
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::BrightText, Qt::white);
    p.setColor(QPalette::Highlight, QColor(0x0a, 0x84, 0xff));
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Link, QColor(0x41, 0x9c, 0xff));
    p.setColor(QPalette::Mid, QColor(0x4a, 0x4a, 0x4e));
    p.setColor(QPalette::Dark, QColor(0x18, 0x18, 0x1a));
    p.setColor(QPalette::Light, QColor(0x50, 0x50, 0x54));
    // The calls above set a colour for all states, disabled included, so this must come after
    // them. Without it, disabled text would look the same as enabled text.
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, QColor(0x78, 0x78, 0x7c));
    return p;
}

QPalette lightPalette() {
    // Starts from the current style's own palette, so roles not set below, such as the text
    // colours, come from whichever style is in force at the call.
    QPalette p = QApplication::style()->standardPalette();
    p.setColor(QPalette::Window, QColor(0xec, 0xec, 0xee));
    p.setColor(QPalette::Base, Qt::white);
    p.setColor(QPalette::Highlight, QColor(0x00, 0x7a, 0xff));
    p.setColor(QPalette::PlaceholderText, QColor(0x80, 0x80, 0x86));
    p.setColor(QPalette::Mid, QColor(0xc8, 0xc8, 0xcc));
    return p;
}

}  // namespace

void applyAppearance(AppAppearance appearance) {
    // Without an application object there is no style or palette to set.
    if (!qApp) return;
    // Taken once, on the first call that gets this far, before the style or palette is changed
    // below. Read afresh each time, it would return the palette set by the previous call, and
    // going from dark back to system would stay dark.
    static const QPalette desktop = QApplication::palette();
    // Set before the palette because lightPalette() reads the current style. The application takes
    // ownership of the created style.
    QApplication::setStyle(QStyleFactory::create("Fusion"));
    switch (appearance) {
        case AppAppearance::system: QApplication::setPalette(desktop); break;
        case AppAppearance::light: QApplication::setPalette(lightPalette()); break;
        case AppAppearance::dark: QApplication::setPalette(darkPalette()); break;
    }
}

AppearanceSettings::AppearanceSettings(Settings& defaults, QWidget* parent) : QWidget(parent), defaults_(defaults) {
    auto* form = new QFormLayout(this);
    picker_ = new QComboBox(this);
    for (AppAppearance appearance : Appearances::all()) {
        const auto label = Appearances::label(appearance);
        // The length is passed explicitly, so the label needs no terminating zero. The value is
        // stored as an int so that findData() below can match it.
        picker_->addItem(QString::fromUtf8(label.data(), static_cast<int>(label.size())), static_cast<int>(appearance));
    }
    // Serves both the first display and later changes. A saved value not in the list gives index
    // -1, which leaves the picker with nothing selected.
    auto show = [this] { picker_->setCurrentIndex(picker_->findData(static_cast<int>(Appearances::saved(defaults_)))); };
    show();
    watch_ = defaults_.observe(Appearances::kKey, show);
    // `activated` fires only on a user's choice, not on setCurrentIndex(), so the observer moving
    // the picker cannot cause another save.
    connect(picker_, &QComboBox::activated, this, [this](int index) {
        const auto appearance = static_cast<AppAppearance>(picker_->itemData(index).toInt());
        Appearances::save(appearance, defaults_);
        applyAppearance(appearance);
    });
    form->addRow("Appearance", picker_);
}

}  // namespace cantavo
