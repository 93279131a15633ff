/*
 * Rebuilds a strip of message rows from the current state of the view model and the window
 * services. refresh() collects the facts, lets mainwindow::statusRows() decide which rows to show
 * and in what order, and makes widgets for them. The row buttons only call a service or open a
 * link; they do not update the bar themselves, so a change shows after the next refresh(). The
 * restart notice is one lasting widget that is moved in and out of the layout, while the other
 * rows are made anew.
 */
#include "app/views/StatusBar.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include "app/MainWindowQuestions.h"
#include "app/views/RestartNotice.h"
#include "app/views/WindowContext.h"
#include "controller/CantavoViewModel.h"

namespace cantavo {
namespace {

using mainwindow::StatusRow;

const QString kOrange = "#ff9f0a";

// A flat, underlined button that looks like a link. It is never auto-default, so Return does not
// press it by accident.
QPushButton* linkButton(const QString& text, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setFlat(true);
    button->setAutoDefault(false);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QString("QPushButton { color: %1; border: none; padding: 0; text-decoration: underline; }")
                              .arg(kOrange));
    return button;
}

// Plain text format shows any markup in a message literally. The expanding width pushes a button
// that follows the label to the right end of the row.
QLabel* text(const std::string& content, QWidget* parent, const QString& colour, bool semibold = false) {
    auto* label = new QLabel(QString::fromStdString(content), parent);
    label->setTextFormat(Qt::PlainText);
    label->setStyleSheet(QString("color: %1").arg(colour));
    label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    if (semibold) {
        QFont font = label->font();
        font.setBold(true);
        label->setFont(font);
    }
    return label;
}

}  // namespace

StatusBar::StatusBar(WindowContext& context, std::function<void()> relaunch, QWidget* parent)
    : QWidget(parent), context_(context) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    rows_ = new QVBoxLayout(this);
    rows_->setContentsMargins(12, 6, 12, 6);
    rows_->setSpacing(2);
    // Made before the first refresh(), which already takes it out of the layout and hides it.
    restart_ = new RestartNotice(std::move(relaunch), this);
    QFont callout = font();
    callout.setPointSizeF(callout.pointSizeF() * 0.95);
    // Rows created later as children inherit this smaller font, so it is set before refresh()
    // builds any.
    setFont(callout);
    QPalette colours = palette();
    colours.setColor(QPalette::WindowText, Qt::white);
    setPalette(colours);
    // Reads the view model and the services at once, so the context must be usable before the bar
    // is constructed.
    refresh();
}

bool StatusBar::refresh() {
    CantavoViewModel& model = context_.viewModel;
    mainwindow::WindowServices& services = context_.services;
    mainwindow::StatusFacts facts;
    // The crash notice callback is optional; calling an empty std::function would throw.
    if (context_.actions.crashNotice) facts.crashNotice = context_.actions.crashNotice();
    facts.statusMessage = model.statusMessage().get();
    facts.restartNotice = model.restartNotice().get();
    facts.waitingUploads = services.waitingText(services.online(), model.isRunning());
    facts.uploadMessage = services.lastUploadMessage();
    facts.uploadMessageIsFailure = services.lastUploadMessageIsFailure();
    facts.updateRequired = services.updateRequired();
    facts.remoteMessage = services.remoteMessage();
    facts.updateVersion = services.updateVersion();
    facts.installStarted = services.installStarted();
    facts.installsAt = services.installsAt();
    facts.running = model.isRunning();
    facts.diagnostics = model.diagnosticsText().get();

    for (QWidget* row : built_) {
        rows_->removeWidget(row);
        // Deletion waits for the event loop, so a refresh set off by a row's own button does not
        // destroy that button in the middle of its click.
        row->deleteLater();
    }
    built_.clear();
    // Taken out of the layout as well as hidden, so that it can be added again at the place its
    // row has this time. Removing it when it is not in the layout does no harm.
    rows_->removeWidget(restart_);
    restart_->hide();
    const auto rows = mainwindow::statusRows(facts);
    for (const auto& row : rows) {
        // This row reuses the lasting widget and skips built_, so the cleanup above never deletes
        // it.
        if (row.kind == StatusRow::Kind::restart) {
            restart_->setNotice(row.text);
            restart_->setRunning(facts.running);
            rows_->addWidget(restart_);
            restart_->show();
            continue;
        }
        auto* line = new QWidget(this);
        auto* layout = new QHBoxLayout(line);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(6);
        switch (row.kind) {
            case StatusRow::Kind::crashNotice: layout->addWidget(text(row.text, line, kOrange, true)); break;
            case StatusRow::Kind::status:
            case StatusRow::Kind::waitingUploads: layout->addWidget(text(row.text, line, kOrange)); break;
            case StatusRow::Kind::uploadMessage: {
                layout->addWidget(text(row.text, line, "white"));
                auto* ok = linkButton("OK", line);
                connect(ok, &QPushButton::clicked, this, [this] { context_.services.clearUploadMessage(); });
                layout->addWidget(ok);
                break;
            }
            case StatusRow::Kind::unsupported: {
                layout->addWidget(text(row.text, line, kOrange));
                auto* check = linkButton("Check for Updates\u2026", line);
                connect(check, &QPushButton::clicked, this, [this] { context_.services.checkForUpdates(); });
                layout->addWidget(check);
                break;
            }
            case StatusRow::Kind::remoteMessage: {
                layout->addWidget(text(row.text, line, "white"));
                if (row.link) {
                    auto* more = linkButton("More\u2026", line);
                    // The lambda holds its own copy of the address, because the rows are gone once
                    // refresh() returns.
                    connect(more, &QPushButton::clicked, this,
                            [url = QString::fromStdString(*row.link)] { QDesktopServices::openUrl(QUrl(url)); });
                    layout->addWidget(more);
                }
                auto* ok = linkButton("OK", line);
                connect(ok, &QPushButton::clicked, this, [this] { context_.services.dismissRemoteMessage(); });
                layout->addWidget(ok);
                break;
            }
            case StatusRow::Kind::update: {
                layout->addWidget(text(row.text, line, "white", true));
                auto* restart = new QPushButton("Restart Now", line);
                restart->setAutoDefault(false);
                // The enabled state is that of this refresh; when a session starts or ends, the
                // button follows only after another one.
                restart->setEnabled(!facts.running);
                connect(restart, &QPushButton::clicked, this, [this] { context_.services.restartNow(); });
                layout->addWidget(restart);
                break;
            }
            case StatusRow::Kind::diagnostics: {
                auto* label = text(row.text, line, "rgba(255,255,255,153)");
                QFont caption = label->font();
                caption.setPointSizeF(caption.pointSizeF() * 0.85);
                caption.setStyleHint(QFont::Monospace);
                label->setFont(caption);
                layout->addWidget(label);
                break;
            }
            // Restart rows were dealt with before the switch; the case is here so that the switch
            // names that kind too.
            case StatusRow::Kind::restart: break;
        }
        rows_->addWidget(line);
        built_.push_back(line);
    }
    // Counts the rows asked for rather than built_, which would be empty when the restart notice
    // is the only row.
    return !rows.empty();
}

// Gives the label texts row by row. Button captions are left out, as is the restart notice, which
// is not in built_.
QStringList StatusBar::rowTexts() const {
    QStringList texts;
    for (QWidget* row : built_) {
        for (auto* label : row->findChildren<QLabel*>()) texts << label->text();
    }
    return texts;
}

void StatusBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Black at 217 of 255, about 85% opaque, which is why the texts on it are white or orange.
    painter.fillRect(rect(), QColor(0, 0, 0, 217));
}

}  // namespace cantavo
