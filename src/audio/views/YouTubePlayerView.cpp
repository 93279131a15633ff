#include "audio/views/YouTubePlayerView.h"

#include <QVBoxLayout>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include "audio/views/ConsolePage.h"

namespace cantavo {

namespace {

// What the log shows of a message of the wrong form: its start, with control characters as "?".
std::string excerpt(const QString& message) {
    QString shown = message.left(80);
    for (auto& c : shown) {
        if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format) c = u'?';
    }
    return shown.toStdString() + (message.size() > 80 ? "…" : "");
}

}  // namespace

YouTubePlayerView::YouTubePlayerView(YouTubePlayerReports reports, QWidget* parent)
    : YouTubePlayerView(std::move(reports), Options{}, parent) {}

YouTubePlayerView::YouTubePlayerView(YouTubePlayerReports reports, Options options, QWidget* parent)
    : QWidget(parent),
      reports_(std::move(reports)),
      options_(std::move(options)),
      baseURL_(QString::fromStdString(options_.baseURL)) {
    profile_ = ConsolePage::offTheRecordProfile(this);
    page_ = new ConsolePage(
        profile_, [this](const QString& message, const QString& source) { received(message, source); }, this);
    // The operator's Start is the gesture that starts the video.
    page_->settings()->setAttribute(QWebEngineSettings::PlaybackRequiresUserGesture, false);
    page_->setBackgroundColor(Qt::black);
    connect(page_, &QWebEnginePage::loadFinished, this, [this](bool) { loaded_ = true; });
    web_ = new QWebEngineView(this);
    web_->setPage(page_);
    web_->setContextMenuPolicy(Qt::NoContextMenu);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(web_);
    setMinimumHeight(kMinimumHeight);
}

YouTubePlayerView::~YouTubePlayerView() {
    // The page goes before its profile.
    web_->setPage(nullptr);
    delete page_;
    page_ = nullptr;
}

QWebEnginePage* YouTubePlayerView::page() const { return page_; }

bool YouTubePlayerView::setVideo(const std::string& videoID, const PlaybackRange& range) {
    auto html = YouTubePlayerPage::html(videoID, range, playing_, options_.embedAPI);
    if (!html) {
        if (options_.log) options_.log("Web video player: not a video ID; nothing loaded");
        return false;
    }
    videoID_ = videoID;
    range_ = range;
    loaded_ = false;
    loggedWrongForm_ = false;
    page_->setHtml(QString::fromStdString(*html), baseURL_);
    return true;
}

void YouTubePlayerView::setPlaying(bool playing) {
    playing_ = playing;
    if (loaded_) page_->runJavaScript(QString::fromStdString(YouTubePlayerPage::playingScript(playing)));
}

void YouTubePlayerView::received(const QString& message, const QString& source) {
    const std::string text = message.toStdString();
    if (!YouTubePlayerPage::isReport(text)) return;  // the page's own chatter
    // Only our page's script reports; the player's frame, from the video site, does not.
    const auto report = QUrl(source) == baseURL_ ? YouTubePlayerPage::parse(text) : std::nullopt;
    if (!report) {
        if (!loggedWrongForm_ && options_.log) {
            options_.log("Web video player: dropped a message of the wrong form: " + excerpt(message));
        }
        loggedWrongForm_ = true;
        return;
    }
    deliver(*report);
}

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
