#pragma once
// The web video player as the caption area shows it: the player, at least 240 high, with the
// refusal notice over its bottom edge while the session controller holds a refusal code.
#include <optional>

#include <QWidget>

#include "audio/views/YouTubePlayerView.h"

namespace cantavo {

class YouTubeRefusalNotice;

class YouTubePlayerPane : public QWidget {
    Q_OBJECT
public:
    YouTubePlayerPane(YouTubePlayerReports reports, YouTubePlayerView::Options options, QWidget* parent = nullptr);

    YouTubePlayerView& player() const { return *player_; }
    YouTubeRefusalNotice& notice() const { return *notice_; }
    // The code the controller holds (its youtubeRefused); none hides the notice.
    void setRefused(std::optional<int> code);
    void setOnPlayInBrowser(std::function<void()> action);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void placeNotice();

    YouTubePlayerView* player_ = nullptr;
    YouTubeRefusalNotice* notice_ = nullptr;
};

}  // namespace cantavo
