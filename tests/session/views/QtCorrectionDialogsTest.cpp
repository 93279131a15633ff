// The alert of sending a session for correction as the operator meets it: its buttons in order,
// Return for the first, Escape for Cancel.
#include "session/views/QtCorrectionDialogs.h"

#include <QApplication>
#include <QDir>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

using namespace cantavo;

namespace {

// The application object of one test: made before it and gone after it.
class WithApplication : public ::testing::Test {
protected:
    int argc_ = 1;
    char name_[32] = "session_views_tests";
    char* argv_[2] = {name_, nullptr};
    QApplication application_{argc_, argv_};
};

// Once the alert shows: notes its buttons, saves a picture of it and presses `key`.
void answerWith(Qt::Key key, std::vector<QString>& buttons, const QString& picture = {}) {
    QTimer::singleShot(0, [key, &buttons, picture] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        for (QAbstractButton* button : box->buttons()) buttons.push_back(button->text());
        if (!picture.isEmpty()) {
            const QString folder = QString(CANTAVO_BINARY_DIR) + "/pictures/session";
            QDir().mkpath(folder);
            box->grab().save(folder + "/" + picture);
        }
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QCoreApplication::sendEvent(box, &press);
    });
}

}  // namespace

class QtCorrectionDialogsTest : public WithApplication {};

TEST_F(QtCorrectionDialogsTest, ReturnTakesTheFirstButtonAndEscapeCancels) {
    QtCorrectionDialogs dialogs(nullptr);
    const std::vector<std::string> choices{"Send", "Cancel", "Choose Another Session\u2026"};

    std::vector<QString> shown;
    answerWith(Qt::Key_Escape, shown, "send-for-correction.png");
    EXPECT_EQ(dialogs.alert("Send \u201C2026-03-08 1100 Audio Input\u201D for correction?",
                            "Its subtitles and subtitle details go to the Cantavo server.", choices),
              1);
    EXPECT_EQ(shown.size(), 3u);

    shown.clear();
    answerWith(Qt::Key_Return, shown);
    EXPECT_EQ(dialogs.alert("Send it?", "", choices), 0);

    // One button: OK, which both keys answer.
    shown.clear();
    answerWith(Qt::Key_Escape, shown);
    EXPECT_EQ(dialogs.alert("Stop captions first", "A session is sent once it has stopped.", {}), 0);
    EXPECT_EQ(shown, (std::vector<QString>{"OK"}));
}
