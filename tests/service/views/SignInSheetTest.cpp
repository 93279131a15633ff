// The sign-in sheet as the user sees it, each form rendered offscreen to a picture in
// build/.../pictures/service, over an account that signs in against the HTTPS double of the
// service.
#include "service/views/SignInSheet.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QStyleFactory>
#include <QTest>

#include "../ServiceRig.h"
#include "core/Settings.h"
#include "log/SessionLog.h"
#include "service/ConnectivityMonitor.h"
#include "service/UserAccount.h"
#include "support/TempFolder.h"

namespace cantavo {
namespace {

using testing::ServiceRig;

// Connectivity as a test dictates it: `connected` decides the network state, requests never count
// as failing, and actions meant for the return of the network are dropped, so they never run.
class Network final : public ConnectivityMonitor {
public:
    bool networkConnected() const override { return connected; }
    bool requestsFailing() const override { return false; }
    void addOnlineAction(std::function<void()>) override {}
    bool reportFailure(const std::exception_ptr&) override { return false; }
    void reportSuccess() override {}
    Connection observe(std::function<void()> changed) override { return signal.connect(std::move(changed)); }
    bool connected = true;
    // Setting `connected` does not fire this. A test that changes the network after make() has to
    // fire it as well, or observers hear nothing.
    Signal<> signal;
};

// Creates the folder with its parents when absent, and hands back the result of the save, so an
// unwritable picture fails the calling test.
bool savePicture(QWidget& widget, const QString& name) {
    const QString folder = QString(CANTAVO_BINARY_DIR) + "/pictures/service";
    QDir().mkpath(folder);
    return widget.grab().save(folder + "/" + name);
}

// The texts of the visible buttons and labels, in the order they were made.
std::vector<std::string> shown(QWidget& sheet) {
    std::vector<std::string> texts;
    for (QWidget* w : sheet.findChildren<QWidget*>()) {
        // Visibility is asked relative to the sheet, so a widget counts unless it, or a parent
        // below the sheet, is hidden. The forms not in use drop out this way.
        if (!w->isVisibleTo(&sheet)) continue;
        // The marks tell the kinds apart: "[Quit]" is a button, "<Email address>" a field, and
        // bare text a label. A field gives its placeholder, not what was typed into it.
        if (auto* b = qobject_cast<QPushButton*>(w)) texts.push_back("[" + b->text().toStdString() + "]");
        else if (auto* l = qobject_cast<QLabel*>(w)) texts.push_back(l->text().toStdString());
        else if (auto* e = qobject_cast<QLineEdit*>(w)) texts.push_back("<" + e->placeholderText().toStdString() + ">");
    }
    return texts;
}

// Compares whole entries, marks included, so a message has to be given in full and "Quit" does not
// find "[Quit]".
bool has(const std::vector<std::string>& texts, const std::string& text) {
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

class SignInSheetTest : public ::testing::Test {
protected:
    // Runs after the members are built, so the application already exists. A fixed style and
    // palette keep the pictures from following the desktop's theme.
    SignInSheetTest() {
        QApplication::setStyle(QStyleFactory::create("Fusion"));
        QApplication::setPalette(QApplication::style()->standardPalette());
    }
    void SetUp() override { ASSERT_EQ(rig.service.failure(), ""); }
    // The sheet goes before the account it shows. The last run lets work still queued finish while
    // the rig, settings and log it may use are alive.
    void TearDown() override {
        sheet.reset();
        account.reset();
        rig.executor.runUntilIdle();
    }

    // Anything the account should find at its start must be set before this call:
    // `network.connected`, and with `signedIn` the saved sign-in, which is written to the same
    // settings the account is then given.
    void make(bool signedIn = false) {
        if (signedIn) AccountSignIn::save({"acc-1", "pastor@example.org", Date{}}, *defaults);
        // The environment takes plain pointers to members of this fixture, so the account must be
        // gone before they are. TearDown sees to that.
        UserAccount::Environment environment;
        environment.executor = &rig.executor;
        environment.defaults = defaults.get();
        environment.connectivity = &network;
        environment.log = &log;
        account = UserAccount::make(rig.client(), std::move(environment));
        sheet = std::make_unique<SignInSheet>(account, rig.executor, false, [this] { ++quits; });
        sheet->show();
    }
    // Looks up by object name whether or not the widget is visible, so a field of a hidden form
    // can still be read. An unknown name gives null, which the tests do not check for.
    QLineEdit* field(const char* name) { return sheet->findChild<QLineEdit*>(name); }
    QPushButton* button(const char* name) { return sheet->findChild<QPushButton*>(name); }

    // QApplication keeps references to the argument count and array, so both are members declared
    // ahead of it and outlive it.
    int argc_ = 1;
    char name_[32] = "service_views_tests";
    char* argv_[2] = {name_, nullptr};
    // Declared before the sheet because members are destroyed in reverse order, and no widget may
    // outlive the application.
    QApplication application_{argc_, argv_};
    ServiceRig rig;
    testing::TempFolder folder;
    // Held in memory, so a sign-in saved by one test is not there for the next.
    std::unique_ptr<Settings> defaults = Settings::inMemory();
    SessionLog log{folder / "Logs"};
    Network network;
    std::shared_ptr<UserAccount> account;
    std::unique_ptr<SignInSheet> sheet;
    int quits = 0;
};

TEST_F(SignInSheetTest, TheAddressFormSendsWithReturnAndShowsItsMessage) {
    make();
    EXPECT_EQ(sheet->width(), 460);
    auto texts = shown(*sheet);
    EXPECT_TRUE(has(texts, "Sign in to Cantavo"));
    EXPECT_TRUE(has(texts, "<Email address>"));
    EXPECT_TRUE(has(texts, "[Quit]"));
    EXPECT_TRUE(has(texts, "[Send Email]"));
    EXPECT_FALSE(has(texts, "<6-digit code>"));
    EXPECT_TRUE(savePicture(*sheet, "sign-in-address.png"));

    // The controls do not check the address: the account's message shows.
    QTest::keyClicks(field("email"), "pastor.example.org");
    QTest::keyClick(field("email"), Qt::Key_Return);
    rig.executor.runUntilIdle();
    EXPECT_TRUE(has(shown(*sheet), "Enter your email address."));
    EXPECT_TRUE(savePicture(*sheet, "sign-in-address-message.png"));
    // The address without an "@" was turned down before anything was sent to the service.
    EXPECT_EQ(rig.service.requestCount(), 0u);

    // While the mail is asked for: the field is disabled and no button is on the right.
    rig.service.answer("POST v1/auth/start", {200, {}, R"({"signInID":"s-42","expiresIn":600})",
                                              std::chrono::milliseconds(300)});
    // setText replaces the refused address, where keyClicks would add to it. The leading spaces
    // are gone from the address in the message checked further down.
    field("email")->setText("  pastor@example.org");
    QTest::keyClick(field("email"), Qt::Key_Return);
    // Only ready work is run here. The answer is held back for 300 ms, and runUntilIdle would
    // carry on to the code form, past the sending state checked below.
    rig.executor.runReady();
    rig.executor.runReady();
    texts = shown(*sheet);
    EXPECT_FALSE(field("email")->isEnabled());
    EXPECT_TRUE(has(texts, "Sending\u2026"));
    EXPECT_FALSE(has(texts, "[Send Email]"));
    EXPECT_TRUE(sheet->findChild<QProgressBar*>()->isVisibleTo(sheet.get()));
    EXPECT_TRUE(savePicture(*sheet, "sign-in-sending.png"));

    rig.executor.runUntilIdle();
    texts = shown(*sheet);
    EXPECT_TRUE(has(texts, "We sent an email to pastor@example.org. Click the link in it and press Confirm, or type "
                           "the 6-digit code here."));
    EXPECT_TRUE(has(texts, "<6-digit code>"));
    EXPECT_TRUE(has(texts, "[Use Another Email]"));
    EXPECT_TRUE(has(texts, "[Sign In]"));
    EXPECT_FALSE(has(texts, "<Email address>"));
    EXPECT_TRUE(savePicture(*sheet, "sign-in-waiting.png"));
}

TEST_F(SignInSheetTest, ReturnInTheCodeFieldSignsInAndEscapeLeavesTheSheetOpen) {
    make();
    rig.service.answer("POST v1/auth/start", {200, {}, R"({"signInID":"s-42","expiresIn":600})"});
    field("email")->setText("pastor@example.org");
    button("default")->click();
    rig.executor.runUntilIdle();
    // An assertion that stops the test, since the steps after it need the code form.
    ASSERT_EQ(account->phase().kind, UserAccount::Phase::Kind::waiting);

    // Neither Escape nor close() may hide the sheet. Only the dismiss() at the end of this test
    // does.
    QTest::keyClick(sheet.get(), Qt::Key_Escape);
    EXPECT_TRUE(sheet->isVisible());
    sheet->close();
    EXPECT_TRUE(sheet->isVisible());

    rig.service.answer("POST v1/auth/finish", {401, {}, R"({"error":"wrong code"})"});
    // Typed with spaces, yet both requests checked below carry "123456".
    QTest::keyClicks(field("code"), "12 34 56");
    QTest::keyClick(field("code"), Qt::Key_Return);
    rig.executor.runUntilIdle();
    EXPECT_TRUE(has(shown(*sheet), "That code is not right. Check the latest email."));
    EXPECT_TRUE(savePicture(*sheet, "sign-in-wrong-code.png"));
    rig.service.answer("POST v1/auth/finish",
                       {200, {}, R"({"token":"device-7","account":{"id":"acc-1","email":"pastor@example.org"}})"});
    // The code is not typed again: the refused one is still in the field and goes out a second
    // time, now to the answer that accepts it.
    button("default")->click();  // "Sign In" does what Return does
    rig.executor.runUntilIdle();
    EXPECT_TRUE(account->identity());
    // Holds every request, not only the finishes: index 0 is the start, 1 the refused code and 2
    // the accepted one.
    const auto finishes = rig.service.requests();
    ASSERT_EQ(finishes.size(), 3u);
    EXPECT_EQ(testing::bodyOf(finishes[1])["code"], "123456");
    EXPECT_EQ(testing::bodyOf(finishes[2])["code"], "123456");

    sheet->dismiss();
    EXPECT_FALSE(sheet->isVisible());
}

TEST_F(SignInSheetTest, UseAnotherEmailGoesBackToTheAddressForm) {
    make();
    rig.service.answer("POST v1/auth/start", {200, {}, R"({"signInID":"s-42","expiresIn":600})"});
    field("email")->setText("pastor@example.org");
    button("default")->click();
    rig.executor.runUntilIdle();
    // A half-typed code must not survive the way back, while the address stays so that it can be
    // corrected.
    field("code")->setText("12");
    button("anotherEmail")->click();
    EXPECT_EQ(account->phase(), UserAccount::Phase::idle());
    EXPECT_EQ(field("code")->text(), "");
    EXPECT_EQ(field("email")->text(), "pastor@example.org");
    EXPECT_TRUE(has(shown(*sheet), "[Send Email]"));
    // With no switch under way the left button runs the callback given to the sheet, which counts
    // in `quits`.
    button("left")->click();
    EXPECT_EQ(quits, 1);
}

TEST_F(SignInSheetTest, OfflineItLetsTheUserGoOnWithoutSigningIn) {
    network.connected = false;
    make();
    const auto texts = shown(*sheet);
    EXPECT_TRUE(has(texts, "This computer is offline. You can use Cantavo now; it will ask you to sign in once this "
                           "computer is back online."));
    EXPECT_TRUE(has(texts, "[Quit]"));
    EXPECT_TRUE(has(texts, "[Continue Without Signing In]"));
    EXPECT_FALSE(has(texts, "<Email address>"));
    EXPECT_FALSE(has(texts, "<6-digit code>"));
    EXPECT_TRUE(savePicture(*sheet, "sign-in-offline.png"));
    // The same "default" button sends the email, signs in or, as here, goes on offline, depending
    // on the form. Afterwards the account has no reason to prompt.
    button("default")->click();
    EXPECT_TRUE(account->continuedOffline());
    EXPECT_EQ(account->prompt(false), AccountSignIn::Prompt::none);
}

TEST_F(SignInSheetTest, WhileSwitchingTheLeftButtonCancels) {
    make(true);
    account->setSwitching(true);
    EXPECT_TRUE(has(shown(*sheet), "[Cancel]"));
    EXPECT_FALSE(has(shown(*sheet), "[Quit]"));
    EXPECT_TRUE(savePicture(*sheet, "sign-in-switching.png"));
    // Going back from the code keeps a signed-in user's switch, and its sheet.
    rig.service.answer("POST v1/auth/start", {200, {}, R"({"signInID":"s-42","expiresIn":600})"});
    field("email")->setText("other@example.org");
    button("default")->click();
    rig.executor.runUntilIdle();
    EXPECT_TRUE(has(shown(*sheet), "[Cancel]"));
    button("anotherEmail")->click();
    EXPECT_TRUE(account->switching());
    // Cancel ends the switch and leaves the user signed in with no prompt. The quit callback must
    // not run, hence the zero below.
    button("left")->click();
    EXPECT_FALSE(account->switching());
    EXPECT_EQ(account->prompt(false), AccountSignIn::Prompt::none);
    EXPECT_EQ(quits, 0);
}

}  // namespace
}  // namespace cantavo
