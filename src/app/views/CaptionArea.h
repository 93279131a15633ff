#pragma once
// The right-hand side of the main window: what the session produces and what the operator needs
// beside it. A loaded web video or media file plays above the captions, in a split the operator
// can drag; worship mode shows the worship operator view; otherwise the level strip lies above the
// captions, with the Bible verse queue and its divider between them while verse lookup is in use.
// It reads the session controller and follows its changes; a new line or a translation redraws
// only its own row.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QWidget>

#include "app/CaptionAreaRules.h"
#include "audio/MediaTimeline.h"
#include "core/Signal.h"
#include "session/TimingsLine.h"
#include "session/Transcript.h"

class QLabel;
class QSplitter;

namespace cantavo {

class CantavoViewModel;
class CaptionColumns;
class InputLevelView;
class MediaPlayerView;
class Settings;
class YouTubePlayerPane;

class CaptionArea : public QWidget {
    Q_OBJECT
public:
    using Maker = std::function<QWidget*(QWidget* parent)>;

    // What the area needs besides the controller: its settings, the problem report, and the views
    // other parts of the window build (each made when its place first shows; without one the
    // place stays empty). The players report to the controller.
    struct Parts {
        Settings& defaults;
        // The rest starts empty ({}): a caller sets by name what it gives.
        std::function<void(const std::string& prefill)> reportProblem{};
        Maker bibleQueue{};
        Maker worshipOperator{};
        Maker soundGuide{};
        Maker soundCheck{};
        // Web players are made here; tests give a lighter one.
        std::function<YouTubePlayerPane*(QWidget* parent)> webPlayer{};
    };

    CaptionArea(CantavoViewModel& viewModel, Parts parts, QWidget* parent = nullptr);
    ~CaptionArea() override;

    captionArea::Layout layoutShown() const { return layout_; }
    CaptionColumns& columns() const { return *columns_; }
    MediaPlayerView* mediaPlayerView() const { return mediaView_; }
    YouTubePlayerPane* webPlayer() const { return webPane_; }
    QWidget* levelStrip() const { return levelStrip_; }
    // The verse queue's shown height, the stored one and the divider (while the queue shows).
    double queueHeight() const;
    double storedQueueHeight() const;
    QWidget* queueDivider() const;
    // The timings line as last shown.
    const std::optional<TimingsLine>& timings() const { return timings_; }

    // The divider's drag and double click, as the mouse gives them (also for tests).
    void dragQueue(double translation);
    void endQueueDrag();
    void resetQueueHeight();

private:
    class QueueBlock;
    class Divider;

    // Worship mode and the verse queue, as the controller has them now.
    void followModes();
    void chooseLayout();
    void build();
    QWidget* takeColumns();
    QWidget* captionPlace(QWidget* parent);  // the worship view in worship mode, else the columns
    QWidget* audioInputCaptions(QWidget* parent);
    QWidget* makeLevelStrip(QWidget* parent);
    void refreshLevelStrip();
    void refreshTexts();
    void refreshNames();
    void refreshPlayers();
    void showSoundGuideOrCaptions();
    void entryChanged(const Transcript::Change& change);
    void transcriptChanged();
    void copyTimeline();

    CantavoViewModel& viewModel_;
    Parts parts_;
    bool worshipOn_ = false;
    bool showsBibleQueue_ = false;
    captionArea::Layout layout_ = captionArea::Layout::microphone;
    bool built_ = false;

    CaptionColumns* columns_ = nullptr;
    // The media timeline as copied when the rows were last made.
    std::shared_ptr<MediaTimeline::Map> map_;
    std::optional<TimingsLine> timings_;
    QWidget* content_ = nullptr;
    QWidget* levelStrip_ = nullptr;
    QWidget* levelIdle_ = nullptr;
    QWidget* levelLive_ = nullptr;
    QLabel* recording_ = nullptr;
    InputLevelView* levelView_ = nullptr;
    QWidget* soundGuide_ = nullptr;
    QWidget* captionsStack_ = nullptr;
    QueueBlock* queueBlock_ = nullptr;
    Divider* divider_ = nullptr;
    MediaPlayerView* mediaView_ = nullptr;
    YouTubePlayerPane* webPane_ = nullptr;
    std::optional<double> queueDrag_;
    std::optional<double> queueDragStart_;
    std::size_t shownEntries_ = 0;
    std::vector<Connection> watch_;
};

}  // namespace cantavo
