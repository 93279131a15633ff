/*
 * Hosts the player page in a web engine view and turns its console messages into calls of the
 * reports. setVideo builds the page's HTML and loads it; setPlaying steers a loaded page by
 * script. In the other direction received() filters each message by form and source, and deliver()
 * passes a parsed report on. Without the web engine a label with the error fills the widget and
 * page_ stays null, which the methods using it check for.
 */
#include "audio/views/YouTubePlayerView.h"

#include <QLabel>
#include <QVBoxLayout>

#include "audio/views/WebEngineModule.h"
#include "core/Error.h"

namespace cantavo {

namespace {

// What the log shows of a message of the wrong form: its start, with control characters as "?".
std::string excerpt(const QString& message) {
    // At most 80 UTF-16 units, so a page cannot flood the log. Replacing control characters, line
    // breaks among them, keeps the excerpt on one line.
    QString shown = message.left(80);
    for (auto& c : shown) {
        if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format) c = u'?';
    }
    return shown.toStdString() + (message.size() > 80 ? "…" : "");
}

}  // namespace

YouTubePlayerView::YouTubePlayerView(YouTubePlayerReports reports, QWidget* parent)
    : YouTubePlayerView(std::move(reports), Options{}, parent) {}

// baseURL_ reads the member options_, as the parameter has been moved from by then; options_ must
// stay declared before it.
YouTubePlayerView::YouTubePlayerView(YouTubePlayerReports reports, Options options, QWidget* parent)
    : QWidget(parent),
      reports_(std::move(reports)),
      options_(std::move(options)),
      baseURL_(QString::fromStdString(options_.baseURL)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    try {
        // Both callbacks capture this, which holds as the view owns the page.
        page_ = webEngine().shownPage(
            this, [this](const QString& message, const QString& source) { received(message, source); },
            [this] { loaded_ = true; });
        layout->addWidget(page_->view());
    } catch (const Error& error) {
        // The widget stays usable: setVideo still checks and records the video, and only the
        // loading is left out.
        if (options_.log) options_.log("Web video player: " + error.description());
        auto* unavailable = new QLabel(QString::fromStdString(error.description()), this);
        unavailable->setAlignment(Qt::AlignCenter);
        unavailable->setWordWrap(true);
        layout->addWidget(unavailable);
    }
    setMinimumHeight(kMinimumHeight);
}

// The page goes before the view it is shown in.
YouTubePlayerView::~YouTubePlayerView() = default;

QWebEnginePage* YouTubePlayerView::page() const { return page_ ? page_->page() : nullptr; }

QWebEngineProfile* YouTubePlayerView::profile() const { return page_ ? page_->profile() : nullptr; }

bool YouTubePlayerView::setVideo(const std::string& videoID, const PlaybackRange& range) {
    // Built before any member changes, so a refused ID leaves the current video, range and page
    // untouched.
    auto html = YouTubePlayerPage::html(videoID, range, playing_, options_.embedAPI);
    if (!html) {
        if (options_.log) options_.log("Web video player: not a video ID; nothing loaded");
        return false;
    }
    videoID_ = videoID;
    range_ = range;
    // Both flags describe one page, so they start over with each video.
    loaded_ = false;
    loggedWrongForm_ = false;
    if (page_) page_->setHtml(QString::fromStdString(*html), baseURL_);
    return true;
}

void YouTubePlayerView::setPlaying(bool playing) {
    playing_ = playing;
    // The script needs the page's own functions, so it runs only after a load has ended.
    if (page_ && loaded_) page_->runJavaScript(QString::fromStdString(YouTubePlayerPage::playingScript(playing)));
}

void YouTubePlayerView::received(const QString& message, const QString& source) {
    const std::string text = message.toStdString();
    if (!YouTubePlayerPage::isReport(text)) return;  // the page's own chatter
    // Only our page's script reports; the player's frame, from the video site, does not.
    const auto report = QUrl(source) == baseURL_ ? YouTubePlayerPage::parse(text) : std::nullopt;
    // A message from another source and one that does not parse are dropped alike. Only the first
    // is logged, so a page that repeats itself does not fill the log.
    if (!report) {
        if (!loggedWrongForm_ && options_.log) {
            options_.log("Web video player: dropped a message of the wrong form: " + excerpt(message));
        }
        loggedWrongForm_ = true;
        return;
    }
    deliver(*report);
}

// Each report callback may be empty, and its event is then dropped.
void YouTubePlayerView::deliver(const YouTubePlayerPage::Report& report) {
    using Kind = YouTubePlayerPage::Report::Kind;
    switch (report.kind) {
        case Kind::time:
            if (reports_.onTime) reports_.onTime(report.seconds);
            break;
        case Kind::ended:
            if (reports_.onFinished) reports_.onFinished();
            break;
        case Kind::error:
            if (reports_.onError) reports_.onError(report.code);
            break;
        case Kind::state: break;  // the position and the end say what the controller needs
    }
}

}  // namespace cantavo
