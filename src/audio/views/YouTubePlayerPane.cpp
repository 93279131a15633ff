/*
 * Stacks the refusal notice over the web video player. The player fills the layout, while the
 * notice is placed by hand whenever the pane is resized or the code changes.
 */
#include "audio/views/YouTubePlayerPane.h"

#include <algorithm>

#include <QVBoxLayout>

#include "audio/views/YouTubeRefusalNotice.h"

namespace cantavo {

namespace {
constexpr int kNoticeAboveBottom = 12;
}

YouTubePlayerPane::YouTubePlayerPane(YouTubePlayerReports reports, YouTubePlayerView::Options options, QWidget* parent)
    : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    player_ = new YouTubePlayerView(std::move(reports), std::move(options), this);
    layout->addWidget(player_);
    // Left out of the layout, so that it covers the player instead of taking height from it.
    notice_ = new YouTubeRefusalNotice(this);
    setMinimumHeight(YouTubePlayerView::kMinimumHeight);
}

void YouTubePlayerPane::setRefused(std::optional<int> code) {
    notice_->setCode(code);
    placeNotice();
    if (code) notice_->raise();
}

void YouTubePlayerPane::setOnPlayInBrowser(std::function<void()> action) {
    notice_->setOnPlayInBrowser(std::move(action));
}

void YouTubePlayerPane::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeNotice();
}

void YouTubePlayerPane::placeNotice() {
    const QSize wanted = notice_->sizeHint();
    const int w = std::min(wanted.width(), width());
    // Centred, and no wider than the pane: in a 640 by 240 pane a notice of 300 by 50 goes to x
    // 170, y 178.
    notice_->setGeometry((width() - w) / 2, height() - kNoticeAboveBottom - wanted.height(), w, wanted.height());
}

}  // namespace cantavo
