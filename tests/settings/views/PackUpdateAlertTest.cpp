// The menu's language-pack alert as the user sees it, rendered offscreen to pictures in
// build/.../pictures/settings: the outcome's title and text, one default OK that closes it, and a
// failure text from outside shown as it stands.
#include "settings/views/PackUpdateAlert.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QStyleFactory>

namespace cantavo {
namespace {

// Creates the folder when it is missing and returns whether the file was written, so a test can
// fail on a lost picture.
bool savePicture(QWidget& widget, const QString& name) {
    const QString folder = QString(CANTAVO_BINARY_DIR) + "/pictures/settings";
    QDir().mkpath(folder);
    return widget.grab().save(folder + "/" + name);
}

class PackUpdateAlertTest : public ::testing::Test {
protected:
    // Members are initialised before this body runs, so the application exists by now. A fixed
    // style and palette keep the pictures independent of the desktop's theme.
    PackUpdateAlertTest() {
        QApplication::setStyle(QStyleFactory::create("Fusion"));
        QApplication::setPalette(QApplication::style()->standardPalette());
    }
    // QApplication keeps references to argc and argv, so these three must be declared before
    // application_ and live as long. The name is a writable array because argv takes no const
    // text.
    int argc_ = 1;
    char name_[32] = "settings_views_tests";
    char* argv_[2] = {name_, nullptr};
    QApplication application_{argc_, argv_};
};

TEST_F(PackUpdateAlertTest, ShowsTheOutcomeWithOneButton) {
    using Outcome = PackUpdater::Outcome;
    const std::pair<Outcome, const char*> rows[] = {
        {Outcome::installed("2.5"), "pack-alert-installed.png"},
        {Outcome::failed("Language pack 2.5 not installed (HTTP 404)"), "pack-alert-failed.png"},
        {Outcome::of(Outcome::Kind::signedOut), "pack-alert-signed-out.png"},
    };
    for (const auto& [outcome, picture] : rows) {
        const PackUpdater::Message message = PackUpdater::message(outcome, "cantavo@2.0");
        // QPointer turns null when the box is deleted, which is how the test sees that closing
        // also frees it.
        QPointer<QMessageBox> box = makePackUpdateAlert(message, nullptr);
        box->show();
        QApplication::processEvents();
        EXPECT_EQ(box->text().toStdString(), message.title);
        EXPECT_EQ(box->informativeText().toStdString(), message.text);
        EXPECT_EQ(box->textFormat(), Qt::PlainText);
        const auto buttons = box->findChildren<QPushButton*>();
        ASSERT_EQ(buttons.size(), 1);
        EXPECT_EQ(buttons[0]->text(), "OK");
        EXPECT_EQ(box->defaultButton(), buttons[0]);
        EXPECT_TRUE(savePicture(*box, picture));
        buttons[0]->click();
        QApplication::processEvents();
        // processEvents() does not by itself carry out a deferred deletion in a test without a
        // running event loop, so it is sent here explicitly.
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(box.isNull()) << picture;
    }
}

TEST_F(PackUpdateAlertTest, ATextFromOutsideIsNoMarkup) {
    const PackUpdater::Message message{"The language pack was not updated",
                                       "Language pack <b>2.5</b> not installed (<img src=file:///etc/passwd>)."};
    QPointer<QMessageBox> box = makePackUpdateAlert(message, nullptr);
    box->show();
    QApplication::processEvents();
    bool found = false;
    for (auto* label : box->findChildren<QLabel*>()) {
        if (label->text() != QString::fromStdString(message.text)) continue;
        found = true;
        // With Qt's automatic format the tags in this message would be taken for rich text. The
        // label must hold the raw text and be set to plain.
        EXPECT_EQ(label->textFormat(), Qt::PlainText);
    }
    EXPECT_TRUE(found);
    EXPECT_TRUE(savePicture(*box, "pack-alert-markup.png"));
    box->close();
}

}  // namespace
}  // namespace cantavo
