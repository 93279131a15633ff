#pragma once
#include <QWidget>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>

#include "core/Task.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QMenu;
class QToolButton;

namespace cantavo {

class MainExecutor;
struct WindowContext;

// The Start and End fields of the YouTube and Media File sections, with the readout of what will
// play. Nothing is parsed while typing; the controller reads the texts at Start.
class RangeFields : public QWidget {
    Q_OBJECT
public:
    RangeFields(WindowContext& context, const QString& help, QWidget* parent = nullptr);
    void refresh();

    QLineEdit* startField() const { return start_; }
    QLineEdit* endField() const { return end_; }
    QLabel* readout() const { return readout_; }

private:
    WindowContext& context_;
    QLineEdit* start_;
    QLineEdit* end_;
    QLabel* readout_;
};

// The total size of the saved recordings, counted off the main thread; none until counted.
class RecordingsBytes : public QObject {
    Q_OBJECT
public:
    RecordingsBytes(MainExecutor& executor, std::function<std::optional<std::uint64_t>()> count,
                    QObject* parent = nullptr);
    ~RecordingsBytes() override;
    const std::optional<std::uint64_t>& bytes() const { return bytes_; }
    // Counts again; a count that ends after a newer one began is dropped.
    void refresh();

Q_SIGNALS:
    void counted();

private:
    MainExecutor& executor_;
    std::function<std::optional<std::uint64_t>()> count_;
    std::optional<std::uint64_t> bytes_;
    int generation_ = 0;
    TaskHandle<void> task_;
};

// The recording row of the Audio Input section: "Record to WAV file", the REC badge while a
// session records, and the menu of recordings (the last one, the sessions folder, how long they
// are kept and the disk they use).
class RecordingRow : public QWidget {
    Q_OBJECT
public:
    RecordingRow(WindowContext& context, RecordingsBytes& bytes, QWidget* parent = nullptr);
    void refresh();

    QCheckBox* recordBox() const { return record_; }
    QLabel* badge() const { return badge_; }
    QMenu* menu() const { return menu_; }
    int keepDays() const { return keepDays_; }
    // A new Keep Recordings choice: stored; old recordings deleted at once while no session runs.
    void setKeepDays(int days);

private:
    void fillMenu();

    WindowContext& context_;
    RecordingsBytes& bytes_;
    QCheckBox* record_;
    QLabel* badge_;
    QToolButton* button_;
    QMenu* menu_;
    QMenu* keep_;  // Keep Recordings, inside menu_
    int keepDays_;
};

// The content of the Subtitles panel: "Save subtitles" and the menu with the subtitle folder.
class SubtitleRow : public QWidget {
    Q_OBJECT
public:
    explicit SubtitleRow(WindowContext& context, QWidget* parent = nullptr);
    void refresh();
    QCheckBox* saveBox() const { return save_; }

private:
    WindowContext& context_;
    QCheckBox* save_;
};

// Opens the group's documents folder in the file manager, making it first when missing.
void openDocumentsFolder(WindowContext& context);
// Shows the file selected in the file manager, else opens its folder.
void revealFile(const std::filesystem::path& file);

}  // namespace cantavo
