/*
 * Builds the column around the live verse and fills it from the queue. The constructor makes the
 * widgets and connects the buttons, which only call the queue and redraw nothing themselves, so
 * refresh has to run after the queue's state changes. The constructor also sets no icons and no
 * verse: applyTones and refresh must each run once before the column is complete. The display
 * picker is the exception, as it refreshes itself. Two local widgets help with the layout, one
 * cutting a line of text to its width and one keeping the picture at 16:9.
 */
#include "scripture/views/BibleLiveColumn.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainterPath>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

#include "core/Settings.h"
#include "display/ProjectorSettings.h"
#include "display/StreamFeedState.h"
#include "scripture/BibleQueue.h"
#include "scripture/BibleQueueController.h"
#include "scripture/BibleQueuePanelRules.h"
#include "scripture/BibleVerseContent.h"
#include "scripture/views/BibleDisplayPicker.h"
#include "scripture/views/BibleQueueStyle.h"
#include "scripture/views/BibleVerseDisplay.h"
#include "scripture/views/BibleVerseView.h"
#include "views/TextStyles.h"

namespace cantavo {
namespace {

using namespace biblequeuestyle;

// One line of text, cut with an ellipsis to whatever width it is given.
class ElidedLabel final : public QLabel {
public:
    explicit ElidedLabel(QWidget* parent) : QLabel(parent) {
        setTextFormat(Qt::PlainText);
        // With the width ignored, a long reference cannot widen the column, and the cut text does
        // not feed back into the width it was cut to.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    }
    // The full text is kept apart from the shown one, so a label that grows wider can bring back
    // what was cut; the tooltip gives the whole text meanwhile.
    void setFullText(const QString& text) {
        full_ = text;
        setToolTip(text);
        elide();
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QLabel::resizeEvent(event);
        elide();
    }

private:
    void elide() { setText(fontMetrics().elidedText(full_, Qt::ElideRight, std::max(1, width()))); }
    QString full_;
};

// The small picture of the verse display: 16:9, as wide as the column allows and at most 150 high,
// with rounded corners.
class PictureBox final : public QWidget {
public:
    explicit PictureBox(QWidget* parent) : QWidget(parent) {
        // The fixed height comes from heightForWidth, so the layout gives the box no more height
        // than the picture needs.
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    // Only stores the pointer. The picture is placed at the next resize, so it should be set
    // before the box is first laid out.
    void setPicture(QWidget* picture) { picture_ = picture; }
    bool hasHeightForWidth() const override { return true; }
    // Example: a column 290 wide less its two margins of 10 leaves 270, which gives 151 and is cut
    // to 150; a column 230 wide leaves 210, which gives 118.
    int heightForWidth(int width) const override { return std::min(150, width * 9 / 16); }
    QSize sizeHint() const override { return {266, 150}; }

protected:
    void resizeEvent(QResizeEvent*) override {
        if (!picture_) return;
        // The height is tried first and the width is the fallback, so the picture keeps its shape
        // in a box of other proportions. Example: a box of 310 by 150 gives 266 by 150, while one
        // of 200 by 150 would need 266, so it gives 200 by 112.
        int height = std::min(this->height(), 150);
        int width = height * 16 / 9;
        if (width > this->width()) {
            width = this->width();
            height = width * 9 / 16;
        }
        picture_->setGeometry(0, 0, width, height);
        QPainterPath path;
        path.addRoundedRect(QRectF(0, 0, width, height), 4, 4);
        // The mask is in the picture's own pixels, so it has to be made again for each new size;
        // an old one would cut a grown picture short.
        picture_->setMask(QRegion(path.toFillPolygon().toPolygon()));
    }

private:
    QWidget* picture_ = nullptr;
};

}  // namespace

BibleLiveColumn::BibleLiveColumn(BibleQueueController& controller, Settings& defaults, ProjectorState& displays,
                                 BibleVerseDisplay& display, StreamFeedState& streamFeed, QWidget* parent)
    : BiblePanelColumn(parent, 230, 290, 330),
      controller_(controller),
      queue_(controller.bibleQueue()),
      defaults_(defaults),
      streamFeed_(streamFeed) {
    setObjectName("liveColumn");
    QVBoxLayout* layout = stack();
    auto* top = header();
    top->addWidget(label(this, biblepanel::kLiveTitle, "liveTitle", Text::headline));
    badge_ = new QLabel(this);
    badge_->setObjectName("badge");
    badge_->setTextFormat(Qt::PlainText);
    QFont badgeFont = fontOf(font(), Text::caption2);
    badgeFont.setBold(true);
    badge_->setFont(badgeFont);
    top->addWidget(badge_);
    top->addStretch(1);
    // The column keeps no member for the verse display; this callback holds its address and places
    // a showing verse again after each pick.
    picker_ = new BibleDisplayPicker(
        defaults, displays, [verseDisplay = &display] { verseDisplay->place(); }, this);
    picker_->setFont(fontOf(font(), Text::caption));
    top->addWidget(picker_);
    layout->addLayout(top);

    nothingLive_ = label(this, biblepanel::kNothingLive, "nothingLive", Text::caption, true);
    layout->addWidget(nothingLive_);
    auto* reference = new ElidedLabel(this);
    reference->setObjectName("liveReference");
    reference->setFont(fontOf(font(), Text::callout, true));
    liveReference_ = reference;
    layout->addWidget(liveReference_);
    auto* box = new PictureBox(this);
    box->setObjectName("livePicture");
    // The view is a child of the box, so showing or hiding the box in refresh is enough for both.
    livePicture_ = new BibleVerseView(box);
    livePicture_->setPadding(8);
    box->setPicture(livePicture_);
    livePictureBox_ = box;
    layout->addWidget(box);
    // The stretch holds the buttons at the lower edge whether the verse or the short text is shown
    // above.
    layout->addStretch(1);

    auto* controls = new QHBoxLayout;
    controls->setSpacing(6);
    previous_ = new QToolButton(this);
    previous_->setObjectName("previousVerse");
    previous_->setAccessibleName(biblepanel::kPrevious);
    previous_->setToolTip(biblepanel::kPreviousHelp);
    bindKey(previous_, QKeySequence(Qt::ALT | Qt::Key_Left));
    connect(previous_, &QToolButton::clicked, this, [this] { queue_.step(-1); });
    next_ = new QToolButton(this);
    next_->setObjectName("nextVerse");
    next_->setAccessibleName(biblepanel::kNext);
    next_->setToolTip(biblepanel::kNextHelp);
    bindKey(next_, QKeySequence(Qt::ALT | Qt::Key_Right));
    connect(next_, &QToolButton::clicked, this, [this] { queue_.step(+1); });
    hide_ = new QPushButton(biblepanel::kHide, this);
    hide_->setObjectName("hideVerse");
    hide_->setToolTip(biblepanel::kHideHelp);
    bindKey(hide_, QKeySequence(Qt::ALT | Qt::Key_H));
    hide_->setFont(fontOf(font(), Text::caption));
    connect(hide_, &QPushButton::clicked, this, [this] { queue_.hide(); });
    controls->addWidget(previous_);
    controls->addWidget(next_);
    controls->addStretch(1);
    controls->addWidget(hide_);
    layout->addLayout(controls);
}

// The icons are drawn in a colour of the given palette, so a new palette needs this call again.
// The badge is not coloured here: refresh takes its fill from the widget's own palette.
void BibleLiveColumn::applyTones(const QPalette& p) {
    views::setTone(*nothingLive_, secondary(p));
    previous_->setIcon(symbol("chevron.left", p.color(QPalette::ButtonText), 14));
    next_->setIcon(symbol("chevron.right", p.color(QPalette::ButtonText), 14));
    hide_->setIcon(symbol("eye.slash", p.color(QPalette::ButtonText), 14));
}

void BibleLiveColumn::refresh() {
    const auto& live = queue_.live();
    const auto badge = biblepanel::badge(queue_, streamFeed_.isOn());
    // The badge depends on the queue and the stream feed together, so a change of the feed alone
    // also calls for a refresh.
    badge_->setVisible(badge.has_value());
    if (badge) {
        badge_->setText(q(badge->text));
        const QColor fill = badge->tone == biblepanel::BadgeTone::red ? red(palette()) : orange(palette());
        badge_->setStyleSheet(
            QString("QLabel { background: %1; color: white; border-radius: 7px; padding: 2px 6px; }").arg(fill.name()));
    }
    // Either the text or the reference and picture are visible, never both. Without a live verse
    // the hidden widgets keep their last content, which the next live verse replaces before it can
    // be seen.
    nothingLive_->setVisible(!live);
    liveReference_->setVisible(live.has_value());
    livePictureBox_->setVisible(live.has_value());
    if (live) {
        // The header knows this member only as a QLabel because ElidedLabel is local to this
        // source; the cast holds as long as the constructor stores an ElidedLabel there.
        static_cast<ElidedLabel*>(liveReference_)->setFullText(q(live->reference() + " · " + live->englishReference()));
        const auto languages = controller_.sessionLanguages();
        livePicture_->setContent(BibleVerseContent::make(*live, languages.source, languages.target));
        // Made anew on each refresh, so that the picture takes the colours as they are stored now.
        const ProjectorSettings settings(defaults_);
        RGBAColor background = settings.background();
        background.alpha = 1;  // as the verse display draws it
        livePicture_->setColors(settings.text(), background);
    }
    const auto steps = queue_.canStep();
    previous_->setEnabled(steps.previous);
    next_->setEnabled(steps.next);
    hide_->setEnabled(live.has_value());
}

}  // namespace cantavo
