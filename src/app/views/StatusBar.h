#pragma once
#include <QWidget>

#include <functional>
#include <vector>

class QVBoxLayout;

namespace cantavo {

class RestartNotice;
struct WindowContext;

// The strip along the bottom of the main window: the crash notice, the status line, the restart
// banner, waiting uploads and the upload queue's message, the publisher's demand or message, a
// downloaded update and the diagnostics, each only while it has something to say. The window
// leaves the whole bar out while no row has.
class StatusBar : public QWidget {
    Q_OBJECT
public:
    StatusBar(WindowContext& context, std::function<void()> relaunch, QWidget* parent = nullptr);
    // Rebuilds the rows; returns whether the bar has any.
    bool refresh();
    QStringList rowTexts() const;
    RestartNotice* restartNotice() const { return restart_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    WindowContext& context_;
    QVBoxLayout* rows_;
    RestartNotice* restart_;
    std::vector<QWidget*> built_;
};

}  // namespace cantavo
