#pragma once
#include <QWidget>

#include <optional>

class QHBoxLayout;
class QLabel;
class QVBoxLayout;

namespace cantavo {

// A boxed panel of the main window's sidebar: a header of icon, title and an optional accessory
// right after the title, and the panel's content below, on the control background with a rounded
// separator-coloured border. It holds no state and cannot be collapsed; it takes all the width
// offered.
class SidebarPanel : public QWidget {
    Q_OBJECT
public:
    SidebarPanel(const QString& title, const QString& systemImage, QWidget* accessory, const std::optional<QString>& titleHelp,
                 QWidget* content, QWidget* parent = nullptr);

    QString title() const;
    QString titleHelp() const;
    QWidget* content() const { return content_; }

    // At the width it has, the height its content needs (wrapped text takes more lines the
    // narrower the column).
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QLabel* icon_;
    QLabel* title_;
    QWidget* content_;
};

}  // namespace cantavo
