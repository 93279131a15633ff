/*
 * Shows a dialog that runs a measurement in the background and presents its outcome as a verdict
 * with figures, or as an error. A click on Measure goes to startMeasuring(), whose coroutine waits
 * for the blocking function and hands the outcome to showOutcome(). The state lies in measuring_
 * and result_, and refresh() derives the result area, button and progress text from them. Change
 * those two first, then call refresh().
 */
#include "app/views/SystemCheckView.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

#include "app/MainWindowTexts.h"
#include "core/Error.h"

namespace cantavo {
namespace {

struct VerdictText {
    const char* title;
    QColor colour;
    const char* description;
};

// The texts are string literals, so the returned pointers stay valid for good. The empty entry
// after the switch covers a value that matches no case.
VerdictText verdictText(SystemCheck::Verdict verdict) {
    switch (verdict) {
        case SystemCheck::Verdict::good:
            return {"Good for live translation", QColor(0x2e, 0x9e, 0x44), "Captions should keep up with the speaker."};
        case SystemCheck::Verdict::usable:
            return {"Usable, with some lag", QColor(0x1f, 0x6f, 0xd6),
                    "Captions keep up in normal speech; long, fast passages may lag a few seconds."};
        case SystemCheck::Verdict::marginal:
            return {"Marginal", QColor(0xe0, 0x7b, 0x00),
                    "Captions come about 3\u20134 s after each line and may fall behind in fast passages. Choose "
                    "Standard in Mode if they lag."};
        case SystemCheck::Verdict::notRecommended:
            return {"Not recommended for advanced translation", QColor(0xd7, 0x30, 0x2a),
                    "Memory is too small for advanced translation. Choose Standard in Mode."};
    }
    return {"", QColor(), ""};
}

// Word wrap is also the mark by which refresh() finds the labels whose height it must reserve, so
// longer texts should be made here.
QLabel* wrapped(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

}  // namespace

SystemCheckView::SystemCheckView(MainExecutor& executor, Measure measure, std::function<void()> close, QWidget* parent)
    : QDialog(parent), executor_(executor), run_(std::move(measure)), close_(std::move(close)) {
    setWindowTitle("Check this computer");
    setFixedWidth(440);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(12);
    auto* title = new QLabel("Is this computer fast enough?", this);
    QFont headline = title->font();
    headline.setBold(true);
    title->setFont(headline);
    column->addWidget(title);
    auto* explanation = wrapped(
        "Live translation speed depends mostly on memory bandwidth. The test copies data in memory for about a second.",
        this);
    explanation->setForegroundRole(QPalette::PlaceholderText);
    column->addWidget(explanation);
    // Results get a container of their own, so refresh() can empty it without touching the
    // explanation or the buttons.
    resultArea_ = new QWidget(this);
    resultLayout_ = new QVBoxLayout(resultArea_);
    resultLayout_->setContentsMargins(0, 0, 0, 0);
    resultLayout_->setSpacing(6);
    column->addWidget(resultArea_);
    auto* buttons = new QHBoxLayout;
    spinner_ = new QLabel("Measuring\u2026", this);
    spinner_->setForegroundRole(QPalette::PlaceholderText);
    buttons->addWidget(spinner_);
    buttons->addStretch(1);
    measure_ = new QPushButton("Measure", this);
    // Return starts a measurement; Close below is kept from becoming the default through focus.
    measure_->setDefault(true);
    connect(measure_, &QPushButton::clicked, this, &SystemCheckView::startMeasuring);
    buttons->addWidget(measure_);
    auto* closeButton = new QPushButton("Close", this);
    closeButton->setAutoDefault(false);
    connect(closeButton, &QPushButton::clicked, this, &SystemCheckView::reject);
    buttons->addWidget(closeButton);
    column->addLayout(buttons);
    refresh();
}

SystemCheckView::~SystemCheckView() = default;

// Only tells the owner. The base reject() is not called, so the dialog stays visible until the
// owner closes it, and without a callback nothing happens.
void SystemCheckView::reject() {
    if (close_) close_();
}

void SystemCheckView::startMeasuring() {
    // Only one measurement runs at a time, as a second would replace the handle in task_ and
    // compete for the memory bandwidth being measured.
    if (measuring_) return;
    measuring_ = true;
    // result_ is not cleared, so an earlier outcome stays on view while the new measurement runs.
    refresh();
    // The lambda captures nothing on purpose. Its closure is a temporary that is gone after this
    // statement, while parameters are kept in the coroutine's frame across the co_await. With
    // captures, the code after the wait would read destroyed data.
    task_ = spawn(executor_, [](Measure measure, QPointer<SystemCheckView> view) -> Task<void> {
        std::variant<SystemCheck, std::string> outcome;
        try {
            outcome = co_await background([measure] { return measure(); });
        } catch (const Error& error) {
            outcome = error.description();
        } catch (const std::exception& error) {
            outcome = std::string(error.what());
        }
        // The QPointer becomes null when the view is destroyed, and the outcome is then dropped.
        if (view) view->showOutcome(std::move(outcome));
    }(run_, QPointer<SystemCheckView>(this)));
}

// Replaces any earlier outcome and ends the measuring state before refresh(), so the button is
// enabled again after a failure too.
void SystemCheckView::showOutcome(std::variant<SystemCheck, std::string> outcome) {
    result_ = std::move(outcome);
    measuring_ = false;
    refresh();
}

QStringList SystemCheckView::resultLines() const {
    QStringList lines;
    // The separator is a plain QFrame, not a QLabel, so it adds no line. Before the first outcome
    // the list is empty.
    for (auto* label : resultArea_->findChildren<QLabel*>()) lines << label->text();
    return lines;
}

void SystemCheckView::refresh() {
    // takeAt() hands over the layout item but does not delete its widget, so both are deleted
    // here. Deleting at once matters: the label searches below and in resultLines() would
    // otherwise still find the old texts.
    while (auto* item = resultLayout_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    spinner_->setVisible(measuring_);
    measure_->setEnabled(!measuring_);
    // Any outcome counts, so the caption is "Measure again" after a failure as well.
    measure_->setText(result_ ? "Measure again" : "Measure");
    if (result_) {
        // No value means nothing measured yet, a string means failure, and a SystemCheck means
        // success.
        if (const auto* failure = std::get_if<std::string>(&*result_)) {
            auto* label = wrapped("Could not measure: " + QString::fromStdString(*failure), resultArea_);
            label->setStyleSheet("color: #d7302a");
            resultLayout_->addWidget(label);
        } else {
            const auto& check = std::get<SystemCheck>(*result_);
            const auto verdict = verdictText(check.verdict());
            auto* title = wrapped(verdict.title, resultArea_);
            QFont big = title->font();
            big.setBold(true);
            big.setPointSizeF(big.pointSizeF() * 1.2);
            title->setFont(big);
            title->setStyleSheet(QString("color: %1").arg(verdict.colour.name()));
            resultLayout_->addWidget(title);
            resultLayout_->addWidget(wrapped(verdict.description, resultArea_));
            auto* line = new QFrame(resultArea_);
            line->setFrameShape(QFrame::HLine);
            line->setFrameShadow(QFrame::Sunken);
            resultLayout_->addWidget(line);
            const auto figures = mainwindow::systemCheckFigures(check.bandwidthGBs);
            resultLayout_->addWidget(wrapped("- Chip: " + QString::fromStdString(check.chip), resultArea_));
            resultLayout_->addWidget(wrapped(QString::fromStdString(figures.bandwidth), resultArea_));
            resultLayout_->addWidget(wrapped("- Memory: " + QString::fromStdString(check.memoryNote()), resultArea_));
            resultLayout_->addWidget(wrapped(QString::fromStdString(figures.estimate), resultArea_));
            auto* note = wrapped(
                "Estimates are scaled from a reference machine (451 GB/s measured: ~1 s typical, up to 4 s). For a "
                "real check, replay a sermon and read the translation times (\"\u2192 en in \u2026 ms\") in the log.",
                resultArea_);
            QFont caption = note->font();
            caption.setPointSizeF(caption.pointSizeF() * 0.85);
            note->setFont(caption);
            note->setForegroundRole(QPalette::PlaceholderText);
            resultLayout_->addWidget(note);
        }
    }
    // The fixed width decides how many lines each wrapped text takes, and so the sheet's height.
    const int textWidth = width() - 40;
    for (auto* label : findChildren<QLabel*>()) {
        // Reserves the full height of the wrapped lines, so that adjustSize() does not settle on a
        // sheet too low for them. This must come after the result labels are built, as their texts
        // decide the height.
        if (label->wordWrap()) label->setMinimumHeight(label->heightForWidth(textWidth));
    }
    adjustSize();
}

}  // namespace cantavo
