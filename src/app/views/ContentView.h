#pragma once
#include <QPointer>
#include <QWidget>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/MainWindowQuestions.h"
#include "app/views/WindowContext.h"
#include "checks/SystemCheck.h"
#include "core/Signal.h"
#include "core/Task.h"

class QMessageBox;
class QScrollArea;

namespace cantavo {

class ControlPanel;
class FromLanguageNotice;
class InputPanel;
class RecordingsBytes;
class SessionTopBar;
class SidebarPanel;
class SourceConfirmation;
class StatusBar;
class SubtitleRow;
class SystemCheckView;

// The main window's content: the top bar, the notice bars, the sidebar beside the caption area,
// and the status bar while it has something to say. It asks the window's questions (one alert at
// a time, the others waiting behind it), takes media files dropped on the window, loads the
// engines when it is shown, offers a downloaded update between sessions, reopens the display
// windows a crash closed, and closes them when it goes. At least 960 × 600.
class ContentView : public QWidget {
    Q_OBJECT
public:
    explicit ContentView(WindowContext context, QWidget* parent = nullptr);
    ~ContentView() override;

    // Reads the controller and the services again now (changes are otherwise picked up on the next
    // turn of the event loop).
    void refresh();

    // The spoken-language confirmation before Start (Start, Return, or Return in the link field).
    void confirmStart();
    // "Check this computer…": `measure` runs off the main thread.
    void checkSystem();
    // Files dropped on the window: true when a media file was taken.
    bool dropFiles(const std::vector<std::filesystem::path>& files);

    SessionTopBar* topBar() const { return topBar_; }
    InputPanel* inputPanel() const { return inputPanel_; }
    ControlPanel* controlPanel() const { return controlPanel_; }
    StatusBar* statusBar() const { return statusBar_; }
    FromLanguageNotice* fromLanguageNotice() const { return fromNotice_; }
    QWidget* captionArea() const { return captionArea_; }
    QScrollArea* sidebar() const { return sidebar_; }
    const std::vector<SidebarPanel*>& sidebarPanels() const { return panels_; }
    SourceConfirmation* sourceConfirmation() const;
    SystemCheckView* systemCheck() const;
    // The alert shown now, and which it is.
    QMessageBox* alert() const;
    std::optional<mainwindow::Alert> shownAlert() const { return shownAlert_; }
    QMessageBox* pasteAlert() const;
    const std::optional<std::string>& updatePromptVersion() const { return updateOffer_.promptVersion(); }

    // How "Check this computer…" measures (the real measurement by default).
    void setSystemMeasure(std::function<SystemCheck()> measure) { measure_ = std::move(measure); }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    // Where the live captions, the player and the verse queue go.
    QWidget* makeCaptionArea();
    QWidget* makeSidebar();
    void useControllerOperations();
    QWidget* panelContent(const std::function<QWidget*()>& make, const QString& placeholder);
    void watchController();
    void scheduleRefresh();
    mainwindow::QuestionFacts questionFacts() const;
    void refreshQuestions();
    void showAlert(mainwindow::Alert alert);
    void closeAlert();
    void offerUpdate();
    void reopenWindows();
    void closeDisplayWindows();
    void refreshTitle();

    WindowContext context_;
    SessionTopBar* topBar_ = nullptr;
    QWidget* idleNotice_ = nullptr;
    FromLanguageNotice* fromNotice_ = nullptr;
    QWidget* alarmBar_ = nullptr;
    QScrollArea* sidebar_ = nullptr;
    InputPanel* inputPanel_ = nullptr;
    SubtitleRow* subtitleRow_ = nullptr;
    ControlPanel* controlPanel_ = nullptr;
    QWidget* captionArea_ = nullptr;
    StatusBar* statusBar_ = nullptr;
    std::vector<SidebarPanel*> panels_;
    RecordingsBytes* recordingsBytes_ = nullptr;

    QPointer<SourceConfirmation> confirmation_;
    QPointer<SystemCheckView> systemCheck_;
    QPointer<QMessageBox> alert_;
    std::optional<mainwindow::Alert> shownAlert_;
    QPointer<QMessageBox> pasteAlert_;
    QPointer<QWidget> sheet_;
    mainwindow::Sheet sheetKind_ = mainwindow::Sheet::none;
    mainwindow::UpdateOffer updateOffer_;
    std::optional<bool> asksAboutSessions_;
    std::function<SystemCheck()> measure_;
    TaskHandle<void> engineLoad_;
    std::vector<Connection> watching_;
    bool refreshPending_ = false;
    bool wasRunning_ = false;
};

}  // namespace cantavo
