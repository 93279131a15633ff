#pragma once
// The Settings window: one grouped form, in a fixed 520 × 640 frame, of how the application looks,
// the idle stop, Korean recovery, the account, the church group, what this computer may send, the
// speech engine's GPU choice and the privacy agreement. It owns no data: four choices are settings
// it writes at once and follows while open; everything else belongs to shared objects it observes
// and calls. There is no Apply: every change takes effect when made.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QWidget>

#include "core/Signal.h"

class QCheckBox;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace cantavo {

class ConnectivityMonitor;
class GroupSection;
class GroupStore;
class MacChoices;
class PrivacyAgreement;
class Settings;
class UserAccount;

class SettingsView : public QWidget {
public:
    struct Environment {
        Settings* defaults = nullptr;
        std::shared_ptr<MacChoices> choices;
        UserAccount* account = nullptr;
        ConnectivityMonitor* connectivity = nullptr;
        PrivacyAgreement* agreement = nullptr;
        GroupStore* groups = nullptr;
        // The application's appearance picker, which applies a choice at once.
        std::function<QWidget*()> appearancePicker;
        // The speech engine's compute as loaded in this run; none before it was loaded.
        std::function<std::optional<bool>()> loadedOnGPU;
        std::function<void()> relaunch;
        std::optional<std::string> policyURL;
    };

    static constexpr const char* kSpeechOnGPUKey = "speechOnGPU";

    explicit SettingsView(Environment environment, QWidget* parent = nullptr);
    ~SettingsView() override;

    // Draws everything it reads as it is now.
    void refresh();

    QCheckBox* toggle(const QString& label) const;
    QPushButton* signInButton() const { return signIn_; }
    QWidget* relaunchRow() const { return relaunchRow_; }
    GroupSection* groupSection() const { return groupSection_; }

    // "You agreed to the privacy policy of December 8, 2026." or "You have not agreed …".
    static std::string privacyNote(const std::optional<std::string>& acceptedVersion);

private:
    void bind(QCheckBox* box, const char* key, std::function<bool()> fallback);
    void refreshAccount();
    void refreshSpeech();
    void fitContent();

    Environment environment_;
    QVBoxLayout* form_ = nullptr;
    std::vector<QCheckBox*> toggles_;
    QLabel* accountText_ = nullptr;
    QLabel* accountEmail_ = nullptr;
    QLabel* accountID_ = nullptr;
    QPushButton* signIn_ = nullptr;
    QCheckBox* usage_ = nullptr;
    QCheckBox* sessions_ = nullptr;
    QCheckBox* logs_ = nullptr;
    QCheckBox* gpu_ = nullptr;
    QWidget* relaunchRow_ = nullptr;
    QLabel* privacy_ = nullptr;
    GroupSection* groupSection_ = nullptr;
    std::vector<Connection> watches_;
};

}  // namespace cantavo
