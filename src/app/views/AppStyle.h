#pragma once
#include <QWidget>

#include "app/AppAppearance.h"
#include "core/Signal.h"

class QComboBox;

namespace cantavo {

class Settings;

// The application's look: the Fusion style with a light or a dark palette, or the desktop's own
// palette for "Same as the system". Applied at launch and whenever the choice changes.
void applyAppearance(AppAppearance appearance);

// The Appearance choice of the Settings window: stored under "appearance" and applied at once;
// a choice stored elsewhere while it shows is shown.
class AppearanceSettings : public QWidget {
    Q_OBJECT
public:
    explicit AppearanceSettings(Settings& defaults, QWidget* parent = nullptr);
    QComboBox* picker() const { return picker_; }

private:
    Settings& defaults_;
    QComboBox* picker_;
    Connection watch_;
};

}  // namespace cantavo
