#pragma once
#include <QWidget>

#include <functional>
#include <optional>

#include "language/FromLanguageCheck.h"

class QLabel;
class QPushButton;

namespace cantavo {

// The bar under the top of the main window while the speech heard is not in the From language:
// "This sounds like English. From is Korean." with "Change From to English", which asks once more
// (the captions start again and the lines on screen are cleared) before it switches, and a button
// to keep the From language. Hidden while there is no finding.
class FromLanguageNotice : public QWidget {
    Q_OBJECT
public:
    struct Actions {
        std::function<void()> change;   // switch From to the heard language
        std::function<void()> dismiss;  // keep From as it is
    };

    explicit FromLanguageNotice(Actions actions, QWidget* parent = nullptr);

    void setFinding(const std::optional<FromLanguageCheck::Finding>& finding);
    bool confirming() const { return confirming_; }
    QString message() const;
    QPushButton* changeButton() const { return change_; }
    QPushButton* keepButton() const { return keep_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();

    Actions actions_;
    std::optional<FromLanguageCheck::Finding> finding_;
    bool confirming_ = false;
    QLabel* message_;
    QPushButton* change_;
    QPushButton* keep_;
};

}  // namespace cantavo
