/*
 * Shows the idle-stop state that the watch publishes, as a coloured row that hides when there is
 * nothing to say. Changes of the watch's state or stopped text lead to refresh, which sets up the
 * row and leaves in warning_ what paintEvent needs for the background. In the other direction the
 * banner reports operator input, the Keep Running button and the session controller to the watch.
 * The watch is held by reference and has to outlive the banner.
 */
#include "checks/views/IdleStopNotice.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "checks/AlertSound.h"
#include "checks/views/CheckViewStyle.h"

namespace cantavo {

using checkstyle::Text;
using checkstyle::Tone;

IdleStopNotice::IdleStopNotice(IdleStopWatch& watch, std::weak_ptr<InputChecksController> controller,
                               std::function<Date()> clock, QWidget* parent)
    : QWidget(parent), watch_(watch), controller_(std::move(controller)), clock_(std::move(clock)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    row_ = new QWidget(this);
    auto* row = new QHBoxLayout(row_);
    row->setContentsMargins(12, 6, 12, 6);
    row->setSpacing(10);
    symbol_ = new QLabel(row_);
    text_ = new QLabel(row_);
    text_->setWordWrap(true);
    text_->setFont(checkstyle::font(*this, Text::callout, QFont::Medium));
    keepRunning_ = new QPushButton("Keep Running", row_);
    row->addWidget(symbol_, 0, Qt::AlignVCenter);
    // The text takes the room of the flexible space, so that it wraps only when it must.
    text_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    row->addWidget(text_, 1, Qt::AlignVCenter);
    row->addWidget(keepRunning_, 0, Qt::AlignVCenter);
    column->addWidget(row_);
    // The click only tells the watch; the banner itself changes when the watch publishes a new
    // state.
    connect(keepRunning_, &QPushButton::clicked, this, [this] { watch_.keepRunning(); });
    // Both handlers ignore the value they are given, because refresh reads the state and the
    // stopped text together to decide which one wins.
    state_ = watch_.state.changed.connect([this](const IdleStop::State&) { refresh(); });
    stopped_ = watch_.stoppedText.changed.connect([this](const std::optional<std::string>&) { refresh(); });
    // A filter on the application object sees the events of all its widgets, not just this one's.
    // The destructor takes it off again.
    if (qApp) qApp->installEventFilter(this);
    // The signals report changes only, so the present state is read once here.
    refresh();
}

IdleStopNotice::~IdleStopNotice() {
    if (qApp) qApp->removeEventFilter(this);
}

// isHidden tells whether the row itself was hidden, so the text can be read even before the window
// is on screen.
QString IdleStopNotice::text() const { return row_->isHidden() ? QString() : text_->text(); }

// A warning takes precedence over a stopped text; with neither, the row is hidden and, the margins
// being zero, the banner needs no height.
void IdleStopNotice::refresh() {
    const IdleStop::State s = watch_.state.get();
    warning_ = s.kind == IdleStop::State::Kind::warning;
    if (warning_) {
        const QColor white(Qt::white);
        symbol_->setPixmap(checkstyle::symbol("speaker.slash", white, 16));
        text_->setText(QString::fromStdString(IdleStop::warningText(watch_.warnedAfter.get(), s.secondsLeft)));
        checkstyle::setTone(*text_, white);
        keepRunning_->show();
        row_->show();
    } else if (const auto& stopped = watch_.stoppedText.get()) {
        const QColor primary = checkstyle::color(palette(), Tone::primary);
        symbol_->setPixmap(checkstyle::symbol("speaker.slash", primary, 16));
        text_->setText(QString::fromStdString(*stopped));
        checkstyle::setTone(*text_, primary);
        keepRunning_->hide();
        row_->show();
    } else {
        row_->hide();
    }
    // The background belongs to this widget and not to the row, so it needs its own repaint when
    // warning_ changes.
    update();
}

void IdleStopNotice::paintEvent(QPaintEvent*) {
    if (row_->isHidden()) return;
    QColor bg = checkstyle::color(palette(), Tone::orange);
    if (!warning_) bg.setAlphaF(0.15);
    QPainter(this).fillRect(rect(), bg);
}

// Runs on each show event, so the watch is given the controller again whenever the banner
// reappears.
void IdleStopNotice::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    watch_.attach(controller_);
}

bool IdleStopNotice::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::KeyPress:
        case QEvent::Wheel:
            // An event passed on to a parent comes by again: noting the same moment twice is harmless.
            if (watched->isWidgetType()) watch_.noteOperatorInput(clock_());
            break;
        default: break;
    }
    // The base class returns false, so the event goes on to its receiver.
    return QWidget::eventFilter(watched, event);
}

// The functions hold no reference to a banner, so they may be used before one exists or after it
// is gone. The alert sound is kept alive by the copy of its pointer.
IdleStopWatch::Desktop IdleStopNotice::desktop(std::shared_ptr<AlertSound> sound, std::function<QWidget*()> window) {
    IdleStopWatch::Desktop d;
    d.dialogOpen = [] {
        if (QApplication::activeModalWidget()) return true;
        // Also finds visible dialogs that block just their own window; hidden ones keep their
        // modality, hence the visibility test.
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (w->isVisible() && w->windowModality() != Qt::NonModal) return true;
        }
        return false;
    };
    d.playAlert = [sound] {
        if (sound) {
            sound->play();
        } else {
            QApplication::beep();
        }
    };
    d.requestAttention = [window] {
        // A short request, as an informational one: the window is marked for a moment, not until used.
        if (QWidget* w = window ? window() : nullptr) QApplication::alert(w, 2000);
    };
    return d;
}

}  // namespace cantavo
