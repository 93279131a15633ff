/*
 * Lays out the session's choices in one row and keeps them in step with the view model. Each
 * picker stores its enum value as item data: a user's choice is cast back from it and passed on,
 * and refresh() finds the current entry by the same value. The constructor builds the widgets once
 * and ends with a first refresh; later ones change texts, ticks and visibility and refill the
 * target languages, which depend on the source. Four items sit in CappedWidth wrappers, which are
 * told at the end of a refresh that their contents may want another width.
 */
#include "app/views/SessionTopBar.h"

#include <QAction>
#include <QButtonGroup>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStandardItemModel>
#include <QToolButton>

#include "app/MainWindowQuestions.h"
#include "app/MainWindowTexts.h"
#include "app/views/CappedWidth.h"
#include "app/views/WindowContext.h"
#include "controller/CantavoViewModel.h"
#include "views/Symbols.h"

namespace cantavo {
namespace {

// Copies by length, so the view need not end in a null character.
QString q(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<int>(text.size())); }

// A picker with its label, as one item of the row.
QWidget* labelled(const QString& label, QLabel** labelOut, QComboBox* picker) {
    // The picker moves under the new item, so label and picker are deleted together. labelOut may
    // be null when the caller has no need to change the label later.
    auto* item = new QWidget;
    auto* row = new QHBoxLayout(item);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    auto* text = new QLabel(label, item);
    text->setTextFormat(Qt::PlainText);
    // The menu gives up its width before its label does.
    text->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    row->addWidget(text);
    picker->setParent(item);
    // The wanted width follows the entries, so refilling the To list can change it.
    picker->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    picker->setMinimumContentsLength(0);
    // In a narrow window the menu shows less of its choice rather than pushing its label out.
    picker->setMinimumWidth(40);
    row->addWidget(picker);
    if (labelOut) *labelOut = text;
    return item;
}

}  // namespace

SessionTopBar::SessionTopBar(WindowContext& context, std::function<void()> checkSystem, QWidget* parent)
    : QWidget(parent), context_(context) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 10, 14, 10);
    row->setSpacing(14);

    badge_ = new QLabel(this);
    QFont bold = badge_->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 0.85);
    badge_->setFont(bold);
    badge_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    row->addWidget(badge_);

    inputRow_ = new QWidget(this);
    auto* segments = new QHBoxLayout(inputRow_);
    segments->setContentsMargins(0, 0, 0, 0);
    segments->setSpacing(0);
    // A button group is exclusive unless told otherwise, so one input is ticked at a time. The
    // button ids are the InputMode values, which lets the click handler cast an id straight back.
    inputGroup_ = new QButtonGroup(this);
    for (InputMode mode : {InputMode::microphone, InputMode::youtube, InputMode::mediaFile}) {
        auto* button = new QPushButton(QString::fromStdString(mainwindow::inputTitle(mode)), inputRow_);
        button->setCheckable(true);
        button->setAutoDefault(false);
        button->setFocusPolicy(Qt::TabFocus);
        inputGroup_->addButton(button, static_cast<int>(mode));
        segments->addWidget(button);
        inputs_.push_back(button);
    }
    inputRow_->setToolTip("Input");
    inputRow_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // idClicked comes from clicks and not from setChecked(), so refresh() does not set the input
    // mode again.
    connect(inputGroup_, &QButtonGroup::idClicked, this,
            [this](int id) { context_.viewModel.setInputMode(static_cast<InputMode>(id)); });
    row->addWidget(inputRow_);

    from_ = new QComboBox;
    for (SourceLanguage language : allSourceLanguages())
        from_->addItem(q(displayName(language)), static_cast<int>(language));
    fromCap_ = new CappedWidth(labelled("From", nullptr, from_), this);
    // activated reports a user's choice, not a setCurrentIndex() from code. The value comes from
    // the item's data, so the order of the entries does not matter.
    connect(from_, &QComboBox::activated, this, [this](int index) {
        context_.viewModel.setSourceLanguage(static_cast<SourceLanguage>(from_->itemData(index).toInt()));
    });
    row->addWidget(fromCap_);

    auto* arrow = new QLabel(this);
    arrow->setPixmap(symbolIcon("arrow.right").pixmap(14, 14));
    arrow->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    row->addWidget(arrow);

    // Left empty here: refresh() fills it, since the allowed targets depend on the source
    // language.
    to_ = new QComboBox;
    toCap_ = new CappedWidth(labelled("To", &toLabel_, to_), this);
    connect(to_, &QComboBox::activated, this, [this](int index) {
        context_.viewModel.setTargetLanguage(static_cast<TargetLanguage>(to_->itemData(index).toInt()));
    });
    row->addWidget(toCap_);

    other_ = new QLabel;
    other_->setForegroundRole(QPalette::PlaceholderText);
    other_->setTextFormat(Qt::PlainText);
    otherCap_ = new CappedWidth(other_, this);
    row->addWidget(otherCap_);

    mode_ = new QComboBox;
    // Entries that this computer cannot use are listed too. refresh() enables them by position, so
    // both places must build the list from the same modeEntries() call.
    for (const auto& entry : mainwindow::modeEntries(availableEngines(context_.memoryGB)))
        mode_->addItem(QString::fromStdString(entry.title), static_cast<int>(entry.engine));
    modeCap_ = new CappedWidth(labelled("Mode", nullptr, mode_), this);
    connect(mode_, &QComboBox::activated, this, [this](int index) {
        context_.viewModel.setTranslationEngine(static_cast<TranslationEngine>(mode_->itemData(index).toInt()));
    });
    row->addWidget(modeCap_);

    row->addStretch(1);

    settings_ = new QToolButton(this);
    settings_->setIcon(symbolIcon("gearshape"));
    settings_->setToolTip("Settings (Ctrl+,)");
    settings_->setAutoRaise(true);
    connect(settings_, &QToolButton::clicked, this, [this] {
        if (context_.actions.openSettings) context_.actions.openSettings();
    });
    row->addWidget(settings_);

    help_ = new QToolButton(this);
    help_->setIcon(symbolIcon("questionmark.circle"));
    help_->setToolTip("Check this computer, or report a problem");
    help_->setAutoRaise(true);
    help_->setPopupMode(QToolButton::InstantPopup);
    help_->setStyleSheet("QToolButton::menu-indicator { image: none; width: 0px; }");
    auto* menu = new QMenu(help_);
    checkSystem_ = menu->addAction("Check this computer\u2026");
    // Captured by copy, because the constructor's parameter is gone by the time the action is
    // triggered.
    connect(checkSystem_, &QAction::triggered, this, [checkSystem] { checkSystem(); });
    reportProblem_ = menu->addAction("Report a Problem\u2026");
    connect(reportProblem_, &QAction::triggered, this, [this] { context_.services.reportProblem(); });
    help_->setMenu(menu);
    row->addWidget(help_);
    // Brings the new widgets in line with the view model. Mode stays hidden until a caller passes
    // true.
    refresh(false);
}

// These three are defined here because turning a CappedWidth into a QWidget needs its full type,
// which the header only declares.
QWidget* SessionTopBar::modeItem() const { return modeCap_; }
QWidget* SessionTopBar::fromItem() const { return fromCap_; }
QWidget* SessionTopBar::toItem() const { return toCap_; }

void SessionTopBar::refresh(bool showsMode) {
    CantavoViewModel& model = context_.viewModel;
    const bool running = model.isRunning();
    const InputMode input = model.inputMode().get();

    badge_->setVisible(running);
    if (running) {
        const bool live = input == InputMode::microphone;
        badge_->setText(QString::fromStdString(mainwindow::badgeText(input)));
        // The microphone counts as live and gets the red background; a YouTube or file session
        // takes the palette's highlight colour.
        badge_->setStyleSheet(QString("QLabel { color: white; background: %1; border-radius: 9px; padding: 3px 8px; }")
                                  .arg(live ? "#d7302a" : palette().color(QPalette::Highlight).name()));
    }

    for (auto* button : inputs_) {
        const QSignalBlocker block(button);
        // Going from microphone to mediaFile, the exclusive group ignores the attempt to untick
        // the microphone button, as one button must stay ticked; ticking the mediaFile button
        // later in the loop then unticks it.
        button->setChecked(inputGroup_->id(button) == static_cast<int>(input));
    }
    inputRow_->setEnabled(!running);

    {
        const QSignalBlocker block(from_);
        from_->setCurrentIndex(from_->findData(static_cast<int>(model.sourceLanguage().get())));
    }
    from_->setEnabled(!running);

    const SourceLanguage source = model.sourceLanguage().get();
    const TargetLanguage target = model.targetLanguage();
    const auto labels = mainwindow::directionLabels(source, target);
    toLabel_->setText(QString::fromStdString(labels.picker));
    {
        // Covers the whole refill: clear(), the first added item and the final selection each
        // change the current index, and none of these is a user's choice.
        const QSignalBlocker block(to_);
        to_->clear();
        for (TargetLanguage allowed : TranslationDirection::allowedTargets(source))
            to_->addItem(q(displayName(allowed)), static_cast<int>(allowed));
        // Looked up only after the refill, since a target's position differs from source to
        // source. A target outside the allowed list gives -1, which leaves the picker without a
        // choice.
        to_->setCurrentIndex(to_->findData(static_cast<int>(target)));
    }
    to_->setEnabled(!running);
    other_->setText(labels.other ? QString::fromStdString(*labels.other) : QString());
    otherCap_->setVisible(labels.other.has_value());

    modeCap_->setVisible(showsMode);
    // While hidden, the picker keeps its old state; the first refresh that shows it brings the
    // entries, the choice and the tooltip up to date.
    if (showsMode) {
        const auto available = availableEngines(context_.memoryGB);
        const auto entries = mainwindow::modeEntries(available);
        const QSignalBlocker block(mode_);
        // A combo box uses a QStandardItemModel unless given another model, and its items can be
        // disabled one by one. Item i matches entry i because the constructor added them in that
        // order.
        if (auto* items = qobject_cast<QStandardItemModel*>(mode_->model())) {
            for (int i = 0; i < static_cast<int>(entries.size()); ++i) items->item(i)->setEnabled(entries[i].enabled);
        }
        mode_->setCurrentIndex(mode_->findData(static_cast<int>(model.translationEngine())));
        mode_->setToolTip(QString::fromStdString(mainwindow::modeHelp(available, context_.memoryGB)));
    }
    checkSystem_->setEnabled(!running);
    // The labels, the note and the To list may have changed above, so the layout is asked to
    // measure these items again.
    for (auto* cap : {fromCap_, toCap_, otherCap_, modeCap_}) cap->updateGeometry();
}

}  // namespace cantavo
