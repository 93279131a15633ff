#pragma once
// The embedded web video player: the video site's player for one video, in a page of our own
// (YouTubePlayerPage) that reports the position, the end and the player's errors through its
// console. Only an ID that YouTubeURL accepts reaches a page; a console message that is not a
// report of the right form is dropped, and the first of each page is logged. The page is made
// through the web engine module (WebEngineModule.h); where it cannot be loaded the player says so
// in its place.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QString>
#include <QUrl>
#include <QWidget>

#include "audio/PlaybackRange.h"
#include "audio/YouTubePlayerPage.h"
#include "audio/YouTubePlayerReports.h"

class QWebEngineProfile;
class QWebEnginePage;

namespace cantavo {

class WebPage;

class YouTubePlayerView : public QWidget {
    Q_OBJECT
public:
    struct Options {
        // Where the page is loaded, and where its embed API comes from.
        std::string baseURL{YouTubePlayerPage::kBaseURL};
        std::string embedAPI{YouTubePlayerPage::kEmbedAPI};
        // Lines for the session log.
        std::function<void(const std::string&)> log;
    };
    static constexpr int kMinimumHeight = 240;

    explicit YouTubePlayerView(YouTubePlayerReports reports, QWidget* parent = nullptr);
    YouTubePlayerView(YouTubePlayerReports reports, Options options, QWidget* parent = nullptr);
    ~YouTubePlayerView() override;

    // Loads the player of the video over the range. False, with the page left as it was, when the
    // ID is not a video ID.
    bool setVideo(const std::string& videoID, const PlaybackRange& range);
    // Plays or pauses (also the next video's page starts playing or not).
    void setPlaying(bool playing);

    const std::string& videoID() const { return videoID_; }
    const PlaybackRange& range() const { return range_; }
    bool isPlaying() const { return playing_; }
    // The engine's page and profile; none where the web engine could not be loaded.
    QWebEnginePage* page() const;
    QWebEngineProfile* profile() const;

private:
    void received(const QString& message, const QString& source);
    void deliver(const YouTubePlayerPage::Report& report);

    YouTubePlayerReports reports_;
    Options options_;
    QUrl baseURL_;
    std::unique_ptr<WebPage> page_;
    std::string videoID_;
    PlaybackRange range_;
    bool playing_ = false;
    bool loaded_ = false;
    bool loggedWrongForm_ = false;
};

}  // namespace cantavo
