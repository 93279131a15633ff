/*
 * Builds the sound-check panel and refills it ten times a second from the sound check: level
 * gauge, channel meters, verdict with its numbers, reason and hint. The widgets are made once in
 * the constructor, except the meters, which follow the number of input channels. refresh takes a
 * single time for the whole panel, then shows or hides rows according to what the assessment
 * holds. The sound check is held by reference and must outlive the view.
 */
#include "checks/views/SoundCheckView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

#include "checks/InterfaceHelp.h"
#include "checks/SoundCheck.h"
#include "checks/views/CheckViewStyle.h"
#include "checks/views/InputChannelMeter.h"
#include "checks/views/LevelGauge.h"
#include "core/Text.h"

namespace cantavo {

using checkstyle::Text;
using checkstyle::Tone;
using Verdict = SoundAssessment::Verdict;

namespace {

// Poor and no signal share orange; the title tells them apart.
Tone verdictTone(Verdict v) {
    switch (v) {
        case Verdict::good: return Tone::green;
        case Verdict::fair: return Tone::yellow;
        case Verdict::poor:
        case Verdict::noSignal: return Tone::orange;
    }
    return Tone::orange;
}

const char* verdictTitle(Verdict v) {
    switch (v) {
        case Verdict::good: return "Sound good";
        case Verdict::fair: return "Sound fair";
        case Verdict::poor: return "Sound poor";
        case Verdict::noSignal: return "No signal";
    }
    return "";
}

// 16 real pixels at a ratio of 2 make a dot 8 units across, which is why the circle is drawn in 8
// by 8.
QPixmap dot(const QColor& c) {
    QPixmap pixmap(QSize(16, 16));
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawEllipse(QRectF(0, 0, 8, 8));
    return pixmap;
}

}  // namespace

SoundCheckView::SoundCheckView(SoundCheck& sound, std::function<Date()> clock, std::optional<std::string> downloadURL,
                               QWidget* parent)
    : QWidget(parent),
      sound_(sound),
      clock_(std::move(clock)),
      downloadURL_(std::move(downloadURL)),
      timer_(new QTimer(this)) {
    setAccessibleName("Sound check");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    gauge_ = new LevelGauge(sound_, false, clock_, this);
    column->addWidget(gauge_);

    meterRow_ = new QWidget(this);
    meterLayout_ = new QHBoxLayout(meterRow_);
    meterLayout_->setContentsMargins(0, 0, 0, 0);
    meterLayout_->setSpacing(10);
    // The stretch stays last and keeps the meters to the left; refresh inserts them in front of
    // it.
    meterLayout_->addStretch(1);
    column->addWidget(meterRow_);

    listening_ = new QLabel("Sound check: listening…", this);
    listening_->setFont(checkstyle::font(*this, Text::caption));
    checkstyle::setTone(*listening_, checkstyle::color(palette(), Tone::secondary));
    column->addWidget(listening_);

    verdictRow_ = new QWidget(this);
    auto* verdictLayout = new QHBoxLayout(verdictRow_);
    verdictLayout->setContentsMargins(0, 0, 0, 0);
    verdictLayout->setSpacing(6);
    dot_ = new QLabel(verdictRow_);
    verdict_ = new QLabel(verdictRow_);
    verdict_->setFont(checkstyle::font(*this, Text::caption, QFont::Bold));
    numbers_ = new QLabel(verdictRow_);
    numbers_->setFont(checkstyle::font(*this, Text::caption));
    checkstyle::setTone(*numbers_, checkstyle::color(palette(), Tone::secondary));
    verdictLayout->addWidget(dot_, 0, Qt::AlignVCenter);
    verdictLayout->addWidget(verdict_, 0, Qt::AlignVCenter);
    verdictLayout->addWidget(numbers_, 0, Qt::AlignVCenter);
    verdictLayout->addStretch(1);
    column->addWidget(verdictRow_);

    reason_ = new QLabel(this);
    reason_->setFont(checkstyle::font(*this, Text::caption));
    reason_->setWordWrap(true);
    column->addWidget(reason_);

    hintRow_ = new QWidget(this);
    auto* hintLayout = new QHBoxLayout(hintRow_);
    hintLayout->setContentsMargins(0, 0, 0, 0);
    hintLayout->setSpacing(4);
    hint_ = new QLabel(hintRow_);
    hint_->setFont(checkstyle::font(*this, Text::caption));
    hint_->setWordWrap(true);
    checkstyle::setTone(*hint_, checkstyle::color(palette(), Tone::secondary));
    download_ = new QLabel(hintRow_);
    download_->setFont(checkstyle::font(*this, Text::caption));
    // The label opens the link itself, so no click handler is needed.
    download_->setOpenExternalLinks(true);
    download_->setTextFormat(Qt::RichText);
    hintLayout->addWidget(hint_, 1, Qt::AlignVCenter);
    hintLayout->addWidget(download_, 0, Qt::AlignVCenter);
    column->addWidget(hintRow_);
    column->addStretch(1);

    timer_->setInterval(100);
    connect(timer_, &QTimer::timeout, this, [this] { refresh(clock_()); });
    timer_->start();
    // Sets which rows are visible before the first show; it has to come after all the widgets are
    // made.
    refresh(clock_());
}

// The three readers ask isHidden and not isVisible, so they give the right text even while the
// window is not shown.
QString SoundCheckView::verdictText() const {
    return verdictRow_->isHidden() ? QString() : verdict_->text() + " " + numbers_->text();
}
QString SoundCheckView::reasonText() const { return reason_->isHidden() ? QString() : reason_->text(); }
QString SoundCheckView::hintText() const { return hintRow_->isHidden() ? QString() : hint_->text(); }

void SoundCheckView::refresh(Date now) {
    // The gauge has its own slower timer as well; refreshing it here keeps it at the same moment
    // as the rest.
    gauge_->refresh(now);
    const auto meters = sound_.inputMeters(now);
    // A single channel gets no meter, since the gauge already shows its level; with two or more,
    // all are shown.
    const std::size_t shownMeters = meters.size() >= 2 ? meters.size() : 0;
    while (meters_.size() > shownMeters) {
        // Deleting the widget also takes it out of the layout, so only the list entry is left to
        // remove.
        delete meters_.back();
        meters_.pop_back();
    }
    while (meters_.size() < shownMeters) {
        auto* meter = new InputChannelMeter("In " + QString::number(meters_.size() + 1), 0, false, meterRow_);
        // The count before the push is the new meter's index: "In 1" goes to 0 and "In 2" to 1,
        // both ahead of the stretch.
        meterLayout_->insertWidget(static_cast<int>(meters_.size()), meter);
        meters_.push_back(meter);
    }
    for (std::size_t i = 0; i < shownMeters; ++i) meters_[i]->set(meters[i].peak, meters[i].clipped);
    meterRow_->setVisible(shownMeters > 0);

    // No assessment means that there is not enough to judge yet: the listening line replaces the
    // verdict, and reason and hint go too, so that none from an earlier assessment stays.
    const auto a = sound_.assessment(now);
    listening_->setVisible(!a);
    verdictRow_->setVisible(a.has_value());
    if (!a) {
        reason_->hide();
        hintRow_->hide();
        return;
    }
    const QColor tone = checkstyle::color(palette(), verdictTone(a->verdict));
    dot_->setPixmap(dot(tone));
    verdict_->setText(verdictTitle(a->verdict));
    // The three numbers are rounded separately, so they need not add up: speech -18.4 and noise
    // -50.6 read as -18 and -51, but the SNR of 32.2 reads as 32, not 33.
    numbers_->setText(QString::fromStdString(
        text::format("speech %.0f dB · noise %.0f dB · SNR %.0f dB", static_cast<double>(a->speechDb),
                     static_cast<double>(a->noiseDb), static_cast<double>(a->speechDb - a->noiseDb))));
    reason_->setVisible(a->reason.has_value());
    if (a->reason) {
        reason_->setText(QString::fromStdString(*a->reason));
        // The reason takes the colour of the dot, so that the two are seen as one message.
        checkstyle::setTone(*reason_, tone);
    }
    // Worked out anew on each refresh from the device name and the assessment, so the hint follows
    // a change of device.
    const auto hint = InterfaceHelp::hint(sound_.deviceName(), *a, downloadURL_);
    hintRow_->setVisible(hint.has_value());
    if (hint) {
        hint_->setText(QString::fromStdString(hint->text));
        // A hint without an address hides the link; its old text may stay in the label unseen.
        download_->setVisible(hint->url.has_value());
        // The address goes into an attribute of rich text, so it is escaped: a quotation mark in
        // it would otherwise end the attribute early.
        if (hint->url)
            download_->setText("<a href=\"" + QString::fromStdString(*hint->url).toHtmlEscaped() + "\">Download</a>");
    }
}

}  // namespace cantavo
