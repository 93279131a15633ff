// The restart banner offscreen, as the operator sees it: nothing without a notice; with captions
// stopped the button relaunches at once; with captions running it asks first, and "Not now"
// changes nothing. Each state is rendered to a PNG in the build folder.
#include "app/views/RestartNotice.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace cantavo;

namespace {

// GoogleTest builds a new fixture for each test, so every test starts with its own application, a
// hidden count of zero and a fresh notice. Member order matters: application_ stands before bar_
// because a QWidget needs a living QApplication, and destruction runs in reverse.
class RestartNoticeTest : public ::testing::Test {
protected:
    // QApplication keeps a reference to argc and uses argv for its whole life, so both are members
    // declared before it, not temporaries.
    int argc_ = 1;
    char name_[32] = "app_views_tests";
    char* argv_[2] = {name_, nullptr};
    QApplication application_{argc_, argv_};
    int relaunches_ = 0;
    // A strip of the status bar's dark kind, holding the notice.
    QWidget bar_;
    // Owned by bar_ as its Qt child, so nothing here deletes it.
    RestartNotice* notice_ = nullptr;

    void SetUp() override {
        auto* layout = new QVBoxLayout(&bar_);
        // The callback only counts, so a test can tell how often a relaunch was asked for while
        // the process goes on.
        notice_ = new RestartNotice([this] { ++relaunches_; }, &bar_);
        layout->addWidget(notice_);
        QPalette dark = bar_.palette();
        dark.setColor(QPalette::Window, QColor(30, 30, 30));
        bar_.setPalette(dark);
        bar_.setAutoFillBackground(true);
        bar_.resize(760, 60);
        // isVisible() is true only when the parents are shown too, so the tests' visibility checks
        // depend on this.
        bar_.show();
    }

    // Creates the folder first, since saving an image does not create missing directories.
    static QString picture(const QString& name) {
        const QString folder = QString(CANTAVO_BINARY_DIR) + "/pictures/app";
        QDir().mkpath(folder);
        return folder + "/" + name;
    }
};

const std::string kLow = "Graphics memory is running low. Restart Cantavo to free it.";

}  // namespace

TEST_F(RestartNoticeTest, ShowsNothingWithoutANotice) {
    EXPECT_FALSE(notice_->isVisible());
    notice_->setNotice(kLow);
    EXPECT_TRUE(notice_->isVisible());
    notice_->setNotice(std::nullopt);
    EXPECT_FALSE(notice_->isVisible());
}

TEST_F(RestartNoticeTest, StoppedCaptionsRelaunchAtOnce) {
    notice_->setNotice(kLow);
    EXPECT_EQ(notice_->restartButton()->text(), "Restart Cantavo");
    EXPECT_TRUE(bar_.grab().save(picture("restart-notice-idle.png")));
    notice_->restartButton()->click();
    EXPECT_EQ(relaunches_, 1);
    EXPECT_EQ(notice_->confirmation(), nullptr);
}

TEST_F(RestartNoticeTest, RunningCaptionsAskFirst) {
    notice_->setNotice(kLow);
    notice_->setRunning(true);
    notice_->restartButton()->click();
    // Read straight after click() returns, so the question has to be open without blocking in a
    // loop of its own.
    QMessageBox* asked = notice_->confirmation();
    ASSERT_NE(asked, nullptr);
    EXPECT_EQ(relaunches_, 0);
    EXPECT_EQ(asked->text(), RestartNotice::kConfirmation);
    auto buttons = asked->buttons();
    ASSERT_EQ(buttons.size(), 2);
    QAbstractButton* restart = nullptr;
    QAbstractButton* notNow = nullptr;
    // The conditional picks which pointer is assigned: the accept button goes to restart, a button
    // of any other role to notNow, whose role is therefore checked below.
    for (auto* b : buttons) (asked->buttonRole(b) == QMessageBox::AcceptRole ? restart : notNow) = b;
    ASSERT_TRUE(restart && notNow);
    EXPECT_EQ(restart->text(), "Restart");
    EXPECT_EQ(notNow->text(), "Not now");
    EXPECT_EQ(asked->buttonRole(notNow), QMessageBox::RejectRole);
    EXPECT_TRUE(bar_.grab().save(picture("restart-notice-running.png")));
    EXPECT_TRUE(asked->grab().save(picture("restart-notice-confirmation.png")));

    notNow->click();
    EXPECT_EQ(relaunches_, 0);
    // No event loop runs between the click and this check, so the notice must let go of the
    // question during the click itself.
    EXPECT_EQ(notice_->confirmation(), nullptr);
    EXPECT_TRUE(notice_->isVisible());

    // Declining must leave the button usable: a second click asks again, and only accepting moves
    // the count from 0 to 1.
    notice_->restartButton()->click();
    QMessageBox* again = notice_->confirmation();
    ASSERT_NE(again, nullptr);
    for (auto* b : again->buttons())
        if (again->buttonRole(b) == QMessageBox::AcceptRole) b->click();
    EXPECT_EQ(relaunches_, 1);
}
