// The Settings window as the user sees it, over real settings, this computer's choices, the
// account and the church groups store; pictures go to build/.../pictures/settings.
#include "settings/views/SettingsView.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QStyleFactory>
#include <QTest>

#include "../../service/ServiceRig.h"
#include "../DocumentsFolder.h"
#include "core/Settings.h"
#include "engines/SpeechCompute.h"
#include "log/SessionLog.h"
#include "service/ConnectivityMonitor.h"
#include "service/UserAccount.h"
#include "settings/GroupStore.h"
#include "settings/MacChoices.h"
#include "settings/views/GroupSection.h"
#include "uploads/PrivacyAgreement.h"

namespace cantavo {
namespace {

class Network final : public ConnectivityMonitor {
public:
    bool networkConnected() const override { return connected; }
    bool requestsFailing() const override { return failing; }
    void addOnlineAction(std::function<void()>) override {}
    bool reportFailure(const std::exception_ptr&) override { return false; }
    void reportSuccess() override {}
    Connection observe(std::function<void()> changed) override { return signal.connect(std::move(changed)); }
    // Stores both values before the signal goes out, so an observer that asks back sees the new
    // state as a whole.
    void set(bool up, bool fails) {
        connected = up;
        failing = fails;
        signal.emit();
    }
    bool connected = true;
    bool failing = false;
    Signal<> signal;
};

bool savePicture(QWidget& widget, const QString& name) {
    const QString folder = QString(CANTAVO_BINARY_DIR) + "/pictures/settings";
    QDir().mkpath(folder);
    return widget.grab().save(folder + "/" + name);
}

bool showsLabel(QWidget& parent, const QString& text) {
    // isVisibleTo() tells whether the label would show if its parent did, so a label in a hidden
    // row does not count. The text must match in full.
    for (auto* l : parent.findChildren<QLabel*>())
        if (l->isVisibleTo(&parent) && l->text() == text) return true;
    return false;
}

QPushButton* buttonNamed(QWidget& parent, const QString& text) {
    // Finds hidden buttons too and returns null when none has the text, so a caller that clicks
    // the result relies on the button being there.
    for (auto* b : parent.findChildren<QPushButton*>())
        if (b->text() == text) return b;
    return nullptr;
}

class SettingsViewTest : public ::testing::Test {
protected:
    SettingsViewTest() {
        QApplication::setStyle(QStyleFactory::create("Fusion"));
        QApplication::setPalette(QApplication::style()->standardPalette());
    }
    // The view goes first because it holds raw pointers to the account, the agreement and the
    // defaults. Running the executor then lets work left in the queue finish while the rig and the
    // stores still exist.
    void TearDown() override {
        view.reset();
        account.reset();
        rig.executor.runUntilIdle();
    }

    // Builds the window in the order its parts depend on one another: account, choices, agreement,
    // then the view over them. A test that calls it a second time must reset the view and the
    // account first, since the old view would otherwise point at an account that is being
    // replaced.
    void make(bool configured = true) {
        UserAccount::Environment accountEnvironment;
        accountEnvironment.executor = &rig.executor;
        accountEnvironment.defaults = defaults.get();
        accountEnvironment.connectivity = &network;
        accountEnvironment.log = &log;
        account = UserAccount::make(configured ? rig.client() : rig.unconfigured(), std::move(accountEnvironment));
        MacChoices::Environment environment;
        environment.executor = &rig.executor;
        // The choices and the window share one store, so a toggle in the window and a change made
        // through the choices meet in the same keys.
        environment.defaults = defaults.get();
        environment.remoteAllows = [](std::string_view) { return true; };
        environment.signedIn = [] { return false; };
        environment.privacyAccepted = [] { return true; };
        environment.betaChanged = [](bool) {};
        environment.log = [this](const std::string& line) { lines.push_back(line); };
        choices = MacChoices::make(std::move(environment));
        // Asks for the choices through the fixture when called, not for a copy taken now.
        agreement = std::make_unique<PrivacyAgreement>(*defaults, [this] { return choices->sessionLogs(); }, nullptr);
        SettingsView::Environment settings;
        settings.defaults = defaults.get();
        settings.choices = choices;
        settings.account = account.get();
        settings.connectivity = &network;
        settings.agreement = agreement.get();
        settings.groups = &groups;
        // Read through the fixture, so a test sets loadedOnGPU to play the engine that is loaded.
        // It stays empty when no engine is.
        settings.loadedOnGPU = [this] { return loadedOnGPU; };
        // Only counts, so the relaunch button can be clicked without ending the test process.
        settings.relaunch = [this] { ++relaunches; };
        settings.policyURL = "https://cantavo.example.org/privacy";
        view = std::make_unique<SettingsView>(std::move(settings));
        view->show();
        // An ASSERT leaves only this function. The test that called make() goes on, with the
        // failure recorded.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    }

    int argc_ = 1;
    char name_[32] = "settings_views_tests";
    char* argv_[2] = {name_, nullptr};
    // Has to come before the members that follow, as no widget may be created without an
    // application.
    QApplication application_{argc_, argv_};
    testing::ServiceRig rig;
    testing::DocumentsFolder documents;
    // The log and the group store below are built from the rig, the documents folder and this
    // store, so the order of these members matters.
    std::unique_ptr<Settings> defaults = Settings::inMemory();
    SessionLog log{documents.temp / "Logs", [this] { return rig.executor.date(); }};
    GroupStore groups{rig.executor, *defaults, log, documents.temp / "Support" / "groups.json",
                      documents.documents() / "Cantavo"};
    Network network;
    std::shared_ptr<UserAccount> account;
    std::shared_ptr<MacChoices> choices;
    std::unique_ptr<PrivacyAgreement> agreement;
    std::unique_ptr<SettingsView> view;
    std::optional<bool> loadedOnGPU;
    std::vector<std::string> lines;
    int relaunches = 0;
};

TEST_F(SettingsViewTest, AFreshStoreShowsTheDefaultsAndWritesEachToggleAtOnce) {
    make();
    EXPECT_EQ(view->size(), QSize(520, 640));
    QCheckBox* idle = view->toggle("Stop after 25 minutes without sound");
    QCheckBox* korean = view->toggle("Recover the preacher's Korean spoken over the interpreter");
    QCheckBox* gpu = view->toggle("Use GPU only");
    ASSERT_TRUE(idle && korean && gpu);
    EXPECT_TRUE(idle->isChecked());
    EXPECT_EQ(idle->toolTip().toStdString(),
              "With no sound at the Audio Input, no caption line and nothing done in Cantavo for 20 minutes, a warning "
              "sounds and counts down 5 minutes with Keep Running, then captions stop. Audio Input only: YouTube and "
              "media files stop at their end. Turn off if your feed is muted on purpose for that long.");
    EXPECT_FALSE(korean->isChecked());
    // The default depends on the computer that runs the test, so it is compared with what the
    // engine code reports and not with a fixed value.
    EXPECT_EQ(gpu->isChecked(), SpeechCompute::defaultOnGPU());
    EXPECT_FALSE(view->relaunchRow()->isVisibleTo(view.get()));
    EXPECT_TRUE(defaults->keys().empty());  // the window writes nothing until told
    EXPECT_TRUE(savePicture(*view, "settings-signed-out.png"));

    const std::pair<QCheckBox*, const char*> keyed[] = {
        {idle, "idleStopEnabled"}, {korean, "recoversKoreanOverInterpreter"}, {gpu, "speechOnGPU"}};
    for (auto [box, key] : keyed) {
        SCOPED_TRACE(key);
        // Starts from whatever the box shows, which lets the same steps serve toggles that default
        // to on, to off or to the computer's own default.
        const bool before = box->isChecked();
        box->click();
        EXPECT_EQ(defaults->boolValue(key), std::optional<bool>(!before));
        // Another part of the application changing the key shows at once.
        defaults->setBool(key, before);
        // The box follows the store without a call to refresh(). Both directions are covered: the
        // click wrote the key, and the key now moves the box.
        EXPECT_EQ(box->isChecked(), before);
    }
}

TEST_F(SettingsViewTest, TheSignInButtonNeedsSignInSetUpTheNetworkAndWorkingRequests) {
    struct Case {
        bool configured, connected, failing, enabled;
    };
    // All eight combinations of the three conditions. Only the first, set up and connected with
    // requests working, enables the button.
    const Case cases[] = {{true, true, false, true},   {true, false, false, false}, {true, true, true, false},
                          {true, false, true, false},  {false, true, false, false}, {false, false, false, false},
                          {false, true, true, false}, {false, false, true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.configured << c.connected << c.failing);
        // The view is dropped before the account it points to. The network is then put back to its
        // good state, so the window is always built connected and learns the case's state through
        // the signal.
        view.reset();
        account.reset();
        network.set(true, false);
        make(c.configured);
        EXPECT_TRUE(showsLabel(*view, c.configured ? "Not signed in" : "Sign-in is not set up in this build."));
        EXPECT_EQ(view->signInButton()->text(), "Sign In\u2026");
        network.set(c.connected, c.failing);
        EXPECT_EQ(view->signInButton()->isEnabled(), c.enabled);
        // It enables itself when the connection recovers.
        network.set(true, false);
        // With the network good again the only condition left is whether sign-in is set up, so a
        // build without it stays disabled.
        EXPECT_EQ(view->signInButton()->isEnabled(), c.configured);
    }
    view.reset();
    account.reset();
    make(true);
    view->signInButton()->click();
    EXPECT_TRUE(account->switching());
}

TEST_F(SettingsViewTest, SignedInShowsTheAccountInSelectableText) {
    // Saved before make(), so the account finds the sign-in in the store when it is created.
    AccountSignIn::save({"acc-42", "pastor@example.org", Date{}}, *defaults);
    make();
    EXPECT_TRUE(showsLabel(*view, "pastor@example.org"));
    EXPECT_TRUE(showsLabel(*view, "Account ID: acc-42"));
    auto* id = view->findChild<QLabel*>("accountID");
    // QFontInfo describes the font that is really used, so this also fails when the fixed-pitch
    // font asked for was replaced by a proportional one.
    EXPECT_TRUE(QFontInfo(id->font()).fixedPitch());
    EXPECT_TRUE(id->textInteractionFlags() & Qt::TextSelectableByMouse);
    EXPECT_FALSE(showsLabel(*view, "Not signed in"));
    EXPECT_EQ(view->signInButton()->text(), "Sign In with Another Email\u2026");
    EXPECT_TRUE(savePicture(*view, "settings-signed-in.png"));
}

TEST_F(SettingsViewTest, TheConsentTogglesGoThroughThisComputersChoices) {
    make();
    QCheckBox* sessions = view->toggle("Upload sessions for correction");
    QCheckBox* logs = view->toggle("Help improve Cantavo: send session logs");
    QCheckBox* usage = view->toggle("Share usage data");
    EXPECT_FALSE(sessions->isChecked());
    sessions->click();
    // The first click allows and the second takes it back, which gives the two lines compared
    // next, in that order.
    sessions->click();
    EXPECT_EQ(lines, (std::vector<std::string>{"Sending sessions for correction: allowed on this computer",
                                               "Sending sessions for correction: not allowed on this computer"}));
    EXPECT_FALSE(logs->isChecked());  // undecided shows off
    logs->click();
    EXPECT_EQ(choices->sessionLogs(), std::optional<bool>(true));
    logs->click();
    // Switching off stores an explicit false and does not return to undecided, although the box
    // looks the same in both states. The stored key is checked for this reason.
    EXPECT_EQ(choices->sessionLogs(), std::optional<bool>(false));
    EXPECT_EQ(defaults->boolValue("uploadSessionLogs"), std::optional<bool>(false));
    // Sharing usage data starts switched on, unlike the two toggles above, so a single click is a
    // refusal.
    EXPECT_TRUE(usage->isChecked());
    usage->click();
    EXPECT_FALSE(choices->sharesUsage());
    // A change made elsewhere shows.
    choices->setSessionLogs(true);
    // The choice was false before, so the box can only be checked here if the window follows
    // changes made outside it.
    EXPECT_TRUE(logs->isChecked());
}

TEST_F(SettingsViewTest, TheRelaunchRowShowsWhileTheChoiceDiffersFromTheLoadedEngine) {
    // Engine and stored choice agree at first, so the row is hidden. A click makes the choice true
    // against a loaded false and shows it; a second click makes them equal again and hides it,
    // with no relaunch in between.
    loadedOnGPU = false;
    defaults->setBool("speechOnGPU", false);
    make();
    QCheckBox* gpu = view->toggle("Use GPU only");
    EXPECT_FALSE(view->relaunchRow()->isVisibleTo(view.get()));
    gpu->click();
    EXPECT_TRUE(view->relaunchRow()->isVisibleTo(view.get()));
    EXPECT_TRUE(showsLabel(*view, "Reopen Cantavo to apply."));
    EXPECT_TRUE(savePicture(*view, "settings-relaunch.png"));
    // The button is looked up by its text within the whole window, and the click reaches only the
    // counter of the fixture.
    buttonNamed(*view, "Relaunch Now")->click();
    EXPECT_EQ(relaunches, 1);
    gpu->click();
    EXPECT_FALSE(view->relaunchRow()->isVisibleTo(view.get()));
}

TEST_F(SettingsViewTest, ThePrivacyNoteSaysWhetherTheCurrentPolicyWasAgreedTo) {
    // Only the exact version of the current policy counts as agreement. A later one is refused
    // just as an earlier one is, so the versions are compared for equality and not by order.
    // Unreadable and missing values read as not agreed.
    const std::pair<std::optional<std::string>, std::string> cases[] = {
        {"2026-12-08", "You agreed to the privacy policy of December 8, 2026."},
        {"2026-12-07", "You have not agreed to the privacy policy yet."},
        {"2027-01-01", "You have not agreed to the privacy policy yet."},
        {"garbled", "You have not agreed to the privacy policy yet."},
        {std::nullopt, "You have not agreed to the privacy policy yet."},
    };
    make();
    for (const auto& [version, text] : cases) {
        // The note changes with the agreement itself; refresh() is not called.
        agreement->setAcceptedVersion(version);
        EXPECT_EQ(view->findChild<QLabel*>("privacyNote")->text().toStdString(), text);
    }
}

TEST_F(SettingsViewTest, TheGroupSectionShowsWithTwoGroups) {
    make();
    GroupSection* section = view->groupSection();
    EXPECT_FALSE(section->groupRows()->isVisibleTo(view.get()));  // no group
    const std::string grace = groups.addGroup("Grace");
    EXPECT_FALSE(section->groupRows()->isVisibleTo(view.get()));  // one group
    // With fewer than two groups there is nothing to pick, so the section offers only the button
    // to add one.
    EXPECT_TRUE(section->firstAddButton()->isVisibleTo(view.get()));
    const std::string hope = groups.addGroup("Hope-Valley");
    groups.switchGroup(hope);
    // Lets the switch finish on the executor before the rows and the picker are read.
    rig.executor.runUntilIdle();
    ASSERT_TRUE(section->groupRows()->isVisibleTo(view.get()));
    EXPECT_FALSE(section->firstAddButton()->isVisibleTo(view.get()));
    QComboBox* picker = section->picker();
    ASSERT_EQ(picker->count(), 2);
    EXPECT_EQ(picker->itemText(0), "Grace");
    EXPECT_EQ(picker->itemText(1), "Hope-Valley");
    // The second entry is the group just switched to, so the picker follows the store and does not
    // simply start at its first entry.
    EXPECT_EQ(picker->currentIndex(), 1);
    EXPECT_EQ(picker->toolTip(), "The group captions are for: its language pack, Sermon Prep and folder. Not while captions run.");
    QLineEdit* field = section->folder()->field();
    QPushButton* rename = section->folder()->renameButton();
    EXPECT_EQ(field->text(), "Hope-Valley");
    // The field holds the group's present name, so there is nothing to rename yet.
    EXPECT_FALSE(rename->isEnabled());
    EXPECT_TRUE(savePicture(*view, "settings-two-groups.png"));

    // Renaming needs a usable name that differs from the present one. The first row equals it once
    // the outer spaces are gone, the second contains a slash, and the third is empty; only the
    // last is accepted.
    const std::pair<QString, bool> typed[] = {
        {"  Hope-Valley  ", false}, {"Hope/Valley", false}, {"", false}, {"Hope Church", true}};
    for (const auto& [text, enabled] : typed) {
        field->setText(text);
        EXPECT_EQ(rename->isEnabled(), enabled) << text.toStdString();
    }
    // Return commits the text as the button would. The last row of the loop left "Hope Church" in
    // the field.
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(groups.groupName(hope), "Hope Church");
    EXPECT_EQ(field->text(), "Hope Church");

    // An empty field with Return gives the group its own name back; the field stays empty.
    field->clear();
    // Return acts here although the rename button is disabled for an empty field, so the two ways
    // in do not share one condition.
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(groups.groupName(hope), "Hope-Valley");
    EXPECT_EQ(field->text(), "");

    // While captions run the picker is off; renaming still works.
    groups.setSessionActive(true);
    // The window reads the session state when it is refreshed, so the test asks for that after
    // each change.
    view->refresh();
    EXPECT_FALSE(picker->isEnabled());
    EXPECT_TRUE(field->isEnabled());
    groups.setSessionActive(false);
    view->refresh();

    // Choosing the other group refills the field.
    picker->setCurrentIndex(0);
    // setCurrentIndex() does not send activated(), which Qt keeps for a choice made by the user.
    // The test emits it to play that choice.
    Q_EMIT picker->activated(0);
    rig.executor.runUntilIdle();
    // The id is compared, since a group's name can change and the id returned by addGroup()
    // identifies it.
    EXPECT_EQ(groups.groupInUse().get()->id, grace);
    EXPECT_EQ(section->folder()->field()->text(), "Grace");
}

}  // namespace
}  // namespace cantavo
