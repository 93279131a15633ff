// The phones relay's panel offscreen over a relay that speaks to the service double: what it shows
// off, connecting, live with the link and its QR code, refused and held for the token, rendered to
// PNGs; Copy, Save QR Code… (read back by zbarimg), Reset Link… with its confirmation, and a
// sign-in change elsewhere.
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStyle>
#include <QStyleFactory>
#include <QTimer>

#include <gtest/gtest.h>

#include "core/Process.h"
#include "feed/RelayRig.h"
#include "feed/views/StreamFeedQR.h"
#include "feed/views/StreamFeedRelayControls.h"

namespace cantavo {
namespace {

using namespace cantavo::testing;

// mkpath also creates missing parent folders and succeeds when the folder is already there, so
// each picture can ask for it.
QString pictures() {
    const QString folder = QString(CANTAVO_BINARY_DIR) + "/pictures/feed";
    QDir().mkpath(folder);
    return folder;
}

// Handling one event can post others, such as a layout after a show, so the queue is worked
// through several times. This does not wait for replies from the network; rig.until() and live()
// are for that.
void settle() {
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
}

// Turns off the other barcode types and reads QR codes alone. --raw leaves out the type prefix,
// and the final newline is removed, so the result can be compared directly with a link. The
// zbarimg program has to be installed.
std::string zbar(const std::filesystem::path& file) {
    const auto read = runProcess({"zbarimg", "--quiet", "--raw", "-Sdisable", "-Sqrcode.enable", file.string()});
    EXPECT_EQ(read.exitCode, 0) << read.errorText;
    std::string text = read.output;
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

class RelayControlsTest : public ::testing::Test {
protected:
    RelayControlsTest() {
        // A fixed style and its own palette keep the desktop's theme out of the pictures. This can
        // run in the constructor body because the QApplication member already exists by then.
        QApplication::setStyle(QStyleFactory::create("Fusion"));
        QApplication::setPalette(QApplication::style()->standardPalette());
    }
    // A fatal failure in SetUp skips the test body, so no test runs against a service double that
    // did not start.
    void SetUp() override { ASSERT_EQ(rig.service.failure(), ""); }
    // The panel holds a reference to the relay, so it goes first. The executor then runs what is
    // still queued while the rig exists.
    void TearDown() override {
        panel.reset();
        rig.relay.reset();
        rig.executor.runUntilIdle();
    }

    // Creates the relay and then the panel on top of it. Sign-ins, scripted answers and access
    // have to be set before this call when a test wants the panel to start with them. The identity
    // is read through a lambda, so a later change to the member is seen the next time the panel
    // asks.
    StreamFeedRelayControls& show() {
        rig.make();
        StreamFeedRelayControls::Account account;
        account.changed = &accountChanged;
        account.identity = [this] { return identity; };
        panel = std::make_unique<StreamFeedRelayControls>(*rig.relay, std::move(account));
        panel->resize(300, 360);
        panel->show();
        settle();
        return *panel;
    }
    void render(const char* name) {
        settle();
        ASSERT_TRUE(panel->grab().save(pictures() + "/" + name));
    }
    bool live() { return rig.live(); }
    std::string link() const { return std::string(ServiceDouble::kPhonesPage) + ServiceDouble::kFeedKey; }
    std::vector<ServiceDouble::Request> resets() {
        std::vector<ServiceDouble::Request> found;
        for (const auto& request : rig.service.requests())
            if (request.path() == "v1/feed/reset") found.push_back(request);
        return found;
    }

    int argc_ = 1;
    // QApplication keeps references to argc and argv for as long as it lives, so they are members
    // declared before it and not locals.
    char name_[32] = "feed_views_tests";
    char* argv_[2] = {name_, nullptr};
    QApplication application_{argc_, argv_};
    Rig rig;
    Signal<> accountChanged;
    std::optional<std::string> identity;
    // Declared after application_ and so destroyed before it, as widgets must be.
    std::unique_ptr<StreamFeedRelayControls> panel;
};

TEST_F(RelayControlsTest, OffWithTheSignInNoteInTheSecondaryColour) {
    auto& controls = show();
    EXPECT_FALSE(controls.onSwitch()->isChecked());
    EXPECT_EQ(controls.onSwitch()->text(), "Phones (through the internet)");
    EXPECT_TRUE(controls.note()->isVisible());
    EXPECT_EQ(controls.note()->text().toStdString(), kSignedOut);
    // With no style sheet of its own, the note has its ordinary colour; red is set through one.
    EXPECT_TRUE(controls.note()->styleSheet().isEmpty()) << "not red";
    EXPECT_FALSE(controls.link()->isVisible());
    render("relay-off-signed-out.png");
}

TEST_F(RelayControlsTest, TurningOnSignedOutSpringsBackWithTheNoteInRed) {
    auto& controls = show();
    controls.onSwitch()->click();
    settle();
    // The click turns the switch on, but without a sign-in the relay refuses and the switch goes
    // back. The saved setting is off as well, so the next launch does not try again.
    EXPECT_FALSE(controls.onSwitch()->isChecked());
    EXPECT_EQ(controls.note()->text().toStdString(), kSignedOut);
    EXPECT_TRUE(controls.note()->styleSheet().contains("#d70015"));
    EXPECT_EQ(rig.savedSwitch(), false);
    render("relay-refused.png");
}

TEST_F(RelayControlsTest, ConnectingShowsOnlyTheSwitchAndTheNote) {
    rig.signIn();
    // The reply is held back for 800 ms, so the connecting phase lasts long enough to be checked
    // and drawn.
    rig.service.answer("POST v1/feed/link",
                       {200, {}, rig.service.linkReply(ServiceDouble::kFeedKey), std::chrono::milliseconds(800)});
    auto& controls = show();
    controls.onSwitch()->click();
    ASSERT_TRUE(rig.until([&] { return rig.relay->phase() == StreamFeedRelayPhase::connecting(); }));
    settle();
    EXPECT_TRUE(controls.onSwitch()->isChecked());
    EXPECT_EQ(controls.note()->text(), "Connecting");
    EXPECT_FALSE(controls.link()->isVisible());
    EXPECT_FALSE(controls.code()->isVisible());
    EXPECT_FALSE(controls.resetButton()->isVisible());
    render("relay-connecting.png");
}

TEST_F(RelayControlsTest, LiveShowsTheLinkItsQrCodeAndTheButtons) {
    rig.signIn();
    auto& controls = show();
    controls.onSwitch()->click();
    ASSERT_TRUE(live());
    settle();
    EXPECT_EQ(controls.link()->text().toStdString(), link());
    EXPECT_TRUE(controls.copyButton()->isVisible());
    EXPECT_TRUE(controls.code()->isVisible());
    EXPECT_EQ(controls.code()->accessibleName(), "QR code for the phone link");
    EXPECT_EQ(controls.saveButton()->text(), "Save QR Code…");
    EXPECT_EQ(controls.resetButton()->text(), "Reset Link…");
    EXPECT_EQ(controls.note()->text(), "Live");
    EXPECT_TRUE(controls.note()->styleSheet().isEmpty());

    // Eight pixels a module, drawn at 120 by 120 without smoothing: only black and white.
    ASSERT_TRUE(controls.codeImage());
    // The code is worked out again from the link, to compare sizes: a code of 29 modules, for
    // example, needs an image 29 * 8 = 232 pixels wide.
    const auto code = StreamFeedQR::code(link());
    ASSERT_TRUE(code);
    EXPECT_EQ(controls.codeImage()->width(), code->size * 8);
    const QImage drawn = controls.code()->pixmap().toImage();
    EXPECT_EQ(drawn.size(), QSize(120, 120));
    // Scaling with smoothing would leave grey pixels along the module edges, so a single one that
    // is neither black nor white fails.
    for (int y = 0; y < drawn.height(); ++y)
        for (int x = 0; x < drawn.width(); ++x) {
            const QRgb pixel = drawn.pixel(x, y);
            ASSERT_TRUE(pixel == qRgb(0, 0, 0) || pixel == qRgb(255, 255, 255)) << x << "," << y;
        }
    render("relay-live.png");

    controls.copyButton()->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), link());

    rig.executor.advance(Seconds(0.5));
    controls.onSwitch()->click();
    settle();
    EXPECT_FALSE(controls.link()->isVisible()) << "off: the link goes though the relay keeps it";
    EXPECT_FALSE(controls.code()->isVisible());
    EXPECT_FALSE(controls.resetButton()->isVisible());
    // The relay still has its link after being switched off; it is the panel that hides it.
    EXPECT_EQ(rig.relay->publicURL(), link());
}

TEST_F(RelayControlsTest, SaveQrCodeAsksWhereAndWritesAPngThatReadsBackAsTheLink) {
    rig.signIn();
    auto& controls = show();
    controls.onSwitch()->click();
    ASSERT_TRUE(live());
    settle();
    const auto file = rig.home / "chosen.png";
    QString title;
    QString proposed;
    // Queued before the click, because the save dialog runs its own event loop and click() returns
    // after the dialog has closed. The timer fires inside that loop and answers the dialog;
    // without it the test would hang. By the time click() returns, title and proposed are filled
    // in.
    QTimer::singleShot(0, [&] {
        for (QWidget* window : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<QFileDialog*>(window);
            if (!dialog || !dialog->isVisible()) continue;
            title = dialog->windowTitle();
            // value(0) gives an empty string when nothing is selected, so a missing proposal shows
            // up as a failed comparison and not as a crash.
            proposed = QFileInfo(dialog->selectedFiles().value(0)).fileName();
            dialog->selectFile(QString::fromStdString(file.string()));
            // accept() is protected in QFileDialog but public in QDialog. The cast makes the call
            // compile, and since the function is virtual, the file dialog's own version still
            // runs.
            static_cast<QDialog*>(dialog)->accept();
        }
    });
    controls.saveButton()->click();
    EXPECT_EQ(title, "Save QR Code");
    EXPECT_EQ(proposed, "Cantavo Phones.png");
    ASSERT_TRUE(std::filesystem::exists(file));
    EXPECT_EQ(zbar(file), link());

    // A cancel writes nothing.
    const auto other = rig.home / "Cantavo Phones.png";
    QTimer::singleShot(0, [&] {
        for (QWidget* window : QApplication::topLevelWidgets())
            if (auto* dialog = qobject_cast<QFileDialog*>(window); dialog && dialog->isVisible()) dialog->reject();
    });
    controls.saveButton()->click();
    EXPECT_FALSE(std::filesystem::exists(other));
    EXPECT_FALSE(
        StreamFeedQR::write(*controls.codeImage(), QString::fromStdString((rig.home / "no" / "x.png").string())))
        << "a folder that is not there fails quietly";
}

TEST_F(RelayControlsTest, ResetLinkAsksFirstAndPostsTheKeyOnlyWhenConfirmed) {
    rig.signIn();
    auto& controls = show();
    controls.onSwitch()->click();
    ASSERT_TRUE(live());
    settle();

    controls.resetButton()->click();
    // Unlike the save dialog, this one does not block: click() returns with the box still open, so
    // the test can inspect it and press its buttons directly.
    QMessageBox* asked = controls.confirmation();
    ASSERT_TRUE(asked);
    EXPECT_EQ(asked->windowTitle(), "Reset the phone link?");
    EXPECT_EQ(asked->text(), "Reset the phone link?");
    EXPECT_EQ(asked->informativeText(), "The old link stops working.");
    QAbstractButton* reset = nullptr;
    QAbstractButton* cancel = nullptr;
    // Sorts the buttons by their text: "Reset Link" is one, whatever is left is the other. The
    // assertion after it fails if either is missing.
    for (auto* button : asked->buttons()) (button->text() == "Reset Link" ? reset : cancel) = button;
    ASSERT_TRUE(reset && cancel);
    EXPECT_EQ(asked->buttonRole(reset), QMessageBox::DestructiveRole);
    EXPECT_EQ(cancel->text(), "Cancel");
    settle();
    ASSERT_TRUE(panel->window()->grab().save(pictures() + "/relay-reset-confirmation-panel.png"));
    ASSERT_TRUE(asked->grab().save(pictures() + "/relay-reset-confirmation.png"));
    cancel->click();
    settle();
    // Qt's events and the executor's tasks are both run before the check, so a request either of
    // them had queued would have had its chance to go out.
    rig.executor.runUntilIdle();
    EXPECT_TRUE(resets().empty()) << "Cancel sends nothing";

    controls.resetButton()->click();
    asked = controls.confirmation();
    ASSERT_TRUE(asked);
    for (auto* button : asked->buttons())
        if (button->text() == "Reset Link") button->click();
    // Exactly one request after two rounds also confirms that the cancelled round sent none later.
    ASSERT_TRUE(rig.until([&] { return resets().size() == 1; }));
    EXPECT_EQ(resets()[0].method, "POST");
    // The request names the key being replaced. The service double answers with another key, and
    // both the relay's link and the panel must follow it.
    EXPECT_EQ(resets()[0].body, std::string(R"({"key":")") + ServiceDouble::kFeedKey + R"("})");
    ASSERT_TRUE(rig.until(
        [&] { return rig.relay->publicURL() == std::string(ServiceDouble::kPhonesPage) + ServiceDouble::kResetKey; }));
    settle();
    EXPECT_EQ(controls.link()->text().toStdString(),
              std::string(ServiceDouble::kPhonesPage) + ServiceDouble::kResetKey);
}

TEST_F(RelayControlsTest, HeldForTheTokenShowsTheSwitchOnAndTheNoteInTheSecondaryColour) {
    // Set before show(), so the relay meets an unreadable token from the start. This is not
    // treated like being signed out: the switch stays on and the note does not turn red.
    rig.scripted = Access::tokenUnreadable();
    auto& controls = show();
    controls.onSwitch()->click();
    settle();
    EXPECT_TRUE(controls.onSwitch()->isChecked());
    EXPECT_EQ(controls.note()->text().toStdString(), kUnreadable);
    EXPECT_TRUE(controls.note()->styleSheet().isEmpty());
    render("relay-held-for-token.png");
}

TEST_F(RelayControlsTest, ASignInChangeElsewhereMakesTheRelayCheckAtOnce) {
    auto& controls = show();
    EXPECT_EQ(controls.note()->text().toStdString(), kSignedOut);
    rig.signIn();
    // The identity changes before the signal fires, because the panel asks for it in response.
    identity = "account-1";
    accountChanged();
    settle();
    EXPECT_FALSE(controls.note()->isVisible()) << "signed in: no note, without a toggle";

    controls.onSwitch()->click();
    ASSERT_TRUE(live());
    // Both the stored token and the identity go, as in a sign-out made elsewhere, and the signal
    // then has to bring the live relay down. The note is red this time because the switch was on;
    // at the start, with the switch off, the same text was plain.
    rig.keychain->remove();
    identity.reset();
    accountChanged();
    settle();
    EXPECT_FALSE(controls.onSwitch()->isChecked()) << "off at once, not at the next timer";
    EXPECT_EQ(controls.note()->text().toStdString(), kSignedOut);
    EXPECT_TRUE(controls.note()->styleSheet().contains("#d70015"));
}

}  // namespace
}  // namespace cantavo
