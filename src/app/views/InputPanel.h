#pragma once
#include <QWidget>

#include <functional>
#include <string>
#include <vector>

#include "audio/AudioInputDevice.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
class QTimer;
class QToolButton;
class QVBoxLayout;

namespace cantavo {

class RangeFields;
class RecordingRow;
class RecordingsBytes;
class SidebarPanel;
struct WindowContext;

// The Audio Input section: the device and channel, the level and automatic level, the recording
// row, the line that says whether the session is sent for correction, and what Start would read.
class AudioInputSection : public QWidget {
    Q_OBJECT
public:
    AudioInputSection(WindowContext& context, RecordingsBytes& bytes, QWidget* parent = nullptr);
    void refresh();
    // Reads the devices again (each time the section is shown, and by the refresh button).
    void reloadDevices();
    // What the automatic level's readout shows: each level keeps its unit on its line.
    static QString autoLevelReading(const std::string& text);

    QComboBox* devicePicker() const { return device_; }
    QToolButton* refreshButton() const { return refresh_; }
    QComboBox* channelPicker() const { return channel_; }
    QSlider* levelSlider() const { return level_; }
    QLabel* levelLabel() const { return levelText_; }
    QToolButton* levelReset() const { return reset_; }
    QCheckBox* autoLevelBox() const { return autoLevel_; }
    QLabel* autoLevelReadout() const { return autoReadout_; }
    QLabel* sendingLine() const { return sending_; }
    QWidget* preview() const { return preview_; }
    RecordingRow* recordingRow() const { return recording_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refreshAutoLevel();

    WindowContext& context_;
    std::vector<AudioInputDevice> devices_;
    QComboBox* device_;
    QToolButton* refresh_;
    QWidget* channelRow_;
    QComboBox* channel_;
    QSlider* level_;
    QLabel* levelText_;
    QToolButton* reset_;
    QCheckBox* autoLevel_;
    QLabel* autoReadout_;
    QTimer* autoTimer_;
    RecordingRow* recording_;
    QLabel* sending_;
    QWidget* preview_;
    QLabel* willRecord_;
    QLabel* diskNote_;
    QLabel* sends_;
};

// The YouTube section: the link field with its paste guard, Load while a session runs, the
// playlist line and the time range.
class YouTubeSection : public QWidget {
    Q_OBJECT
public:
    // `confirmStart`: Return in the field while idle asks for the spoken language first.
    YouTubeSection(WindowContext& context, std::function<void()> confirmStart, QWidget* parent = nullptr);
    void refresh();

    QLineEdit* linkField() const { return link_; }
    QPushButton* loadButton() const { return load_; }
    QLabel* playlistLine() const { return playlistLine_; }
    QCheckBox* playlistBox() const { return playlist_; }
    QLabel* progressLine() const { return progress_; }
    RangeFields* rangeFields() const { return range_; }
    bool rejectedPaste() const { return rejectedPaste_; }

Q_SIGNALS:
    // A paste that held no video or playlist link was taken back.
    void pasteRejected();

private:
    void edited(const QString& text);

    WindowContext& context_;
    std::function<void()> confirmStart_;
    QLineEdit* link_;
    QPushButton* load_;
    QLabel* playlistLine_;
    QCheckBox* playlist_;
    QLabel* progress_;
    RangeFields* range_;
    std::string shownText_;
    bool revertingPaste_ = false;
    bool rejectedPaste_ = false;
};

// The Media File section: Choose File…, the chosen file's name and the time range.
class MediaFileSection : public QWidget {
    Q_OBJECT
public:
    explicit MediaFileSection(WindowContext& context, QWidget* parent = nullptr);
    void refresh();
    QPushButton* chooseButton() const { return choose_; }
    QLabel* fileName() const { return name_; }
    RangeFields* rangeFields() const { return range_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void choose();

    WindowContext& context_;
    QPushButton* choose_;
    QLabel* name_;
    RangeFields* range_;
};

// The first panel of the sidebar: the section of the chosen input under its own title.
class InputPanel : public QWidget {
    Q_OBJECT
public:
    InputPanel(WindowContext& context, RecordingsBytes& bytes, std::function<void()> confirmStart,
               QWidget* parent = nullptr);
    void refresh();

    SidebarPanel* shownPanel() const;
    AudioInputSection* audio() const { return audio_; }
    YouTubeSection* youtube() const { return youtube_; }
    MediaFileSection* media() const { return media_; }

private:
    WindowContext& context_;
    AudioInputSection* audio_;
    YouTubeSection* youtube_;
    MediaFileSection* media_;
    SidebarPanel* panels_[3];
};

}  // namespace cantavo
