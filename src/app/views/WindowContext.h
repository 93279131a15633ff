#pragma once
// What the main window's views are made with: the session controller, the executor, the settings,
// the services behind its questions and status bar, and the operations and panels that other
// parts of the application give it. An operation that is not given leaves its control disabled; a
// panel that is not given shows a placeholder of the same place and title.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "audio/AudioInputs.h"
#include "sermon/SermonPrepAge.h"

class QDialog;
class QWidget;

namespace cantavo {

class CantavoViewModel;
class MainExecutor;
class Settings;
namespace mainwindow {
class WindowServices;
}
namespace sound {
class SoundServer;
}

struct WindowActions {
    // Media files, web videos and playlists
    std::function<void(const std::filesystem::path&)> chooseMediaFile;
    std::function<void()> submitURL;
    // Check Sound
    std::function<void()> toggleSoundCheck;
    std::function<std::optional<std::string>()> soundCheckNotice;
    // Screenshots: the titles of the choices for the displays connected now, and taking one.
    std::function<std::vector<std::string>()> screenshotChoices;
    std::function<void(std::size_t choice)> takeScreenshot;
    std::function<bool()> screenshotNeedsPermission;
    // Sermon preparation
    std::function<void(SermonPrepAge::Answer)> answerPrepQuestion;
    // The names of the old and the new church group after a change, until answered.
    std::function<std::optional<std::pair<std::string, std::string>>()> prepAfterGroupChange;
    std::function<void()> clearPrepAfterGroupChange;
    std::function<void()> clearSermonPrep;
    // The heard-language notice
    std::function<void()> changeFromToHeard;
    std::function<void()> dismissFromMismatch;
    // The notice after a crash resume, until the next session starts.
    std::function<std::optional<std::string>()> crashNotice;
    // The application
    std::function<void()> relaunch;
    // The application's title for an input description ("Cantavo 1.0 · pack 3 · YouTube").
    std::function<std::string(const std::optional<std::string>& input)> windowTitle;
    // The stream feed's viewers while it is on; none while it is off.
    std::function<std::optional<int>()> feedViewers;
    std::function<void()> openSettings;
    // The group's documents folder.
    std::function<std::filesystem::path()> documents;
    // Deletes recordings older than the days kept (0: keeps all).
    std::function<void()> cleanRecordings;
    // The bytes the saved recordings take; runs off the main thread.
    std::function<std::optional<std::uint64_t>()> countRecordings;
    // Display windows: whether each is open, opening and closing one by id, and covering the
    // projector's display again unless it covers one already.
    std::function<bool(const std::string& id)> windowIsOpen;
    std::function<void(const std::string& id)> openWindow;
    std::function<void(const std::string& id)> dismissWindow;
    std::function<void()> coverProjector;
    // Writes one line to the session log.
    std::function<void(const std::string& line)> writeLog;
};

// Makers of the sidebar's other panels and of the notice bars; each gives a new widget.
struct WindowPanels {
    std::function<QWidget*()> sermonPrep;
    std::function<QWidget*()> worshipButton;
    std::function<QWidget*()> worship;
    std::function<QWidget*()> displaysCount;
    std::function<QWidget*()> projector;
    std::function<QWidget*()> overlay;
    std::function<QWidget*()> feedViewers;
    std::function<QWidget*()> feed;
    std::function<QWidget*()> idleStopNotice;
    std::function<QWidget*()> inputAlarmBar;
    // The caption area's verse queue panel, made inside its block the first time the queue shows.
    std::function<QWidget*(QWidget* parent)> bibleQueue;
    // The caption area's sound check views, made inside the given parent: the guided sound check in
    // place of the captions while Check Sound listens, and the compact read-out beside the level bars.
    std::function<QWidget*(QWidget* parent)> soundGuide;
    std::function<QWidget*(QWidget* parent)> soundCheck;
    // The sign-in sheet over the window, made when a sign-in prompt comes due, with whether a
    // session runs then.
    std::function<QDialog*(QWidget* parent, bool sessionRunning)> signInSheet;
    // The privacy agreement's sheet over the window, made while the current policy is not agreed to.
    std::function<QDialog*(QWidget* parent)> privacySheet;
};

struct WindowContext {
    CantavoViewModel& viewModel;
    MainExecutor& executor;
    Settings& defaults;
    mainwindow::WindowServices& services;
    // The sound server the device list is read from, and the live inputs the channel count is read from.
    std::shared_ptr<sound::SoundServer> soundServer{};
    AudioInputs inputs{};
    int memoryGB = 0;
    WindowActions actions{};
    WindowPanels panels{};
};

}  // namespace cantavo
