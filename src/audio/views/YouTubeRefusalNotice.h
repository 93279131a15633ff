#pragma once
// The notice over the bottom edge of the web video player while the video site refuses to play
// the loaded video inside the application, with the button that plays it in the browser instead.
#include <functional>
#include <optional>

#include <QFrame>

class QLabel;
class QPushButton;

namespace cantavo {

class YouTubeRefusalNotice : public QFrame {
    Q_OBJECT
public:
    explicit YouTubeRefusalNotice(QWidget* parent = nullptr);

    // Shown while a code is set, hidden without one.
    void setCode(std::optional<int> code);
    std::optional<int> code() const { return code_; }
    // Called by "Play in Browser".
    void setOnPlayInBrowser(std::function<void()> action) { onPlayInBrowser_ = std::move(action); }

    static QString text(int code);
    QString shownText() const;
    QPushButton* button() const { return button_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::optional<int> code_;
    QLabel* label_ = nullptr;
    QPushButton* button_ = nullptr;
    std::function<void()> onPlayInBrowser_;
};

}  // namespace cantavo
