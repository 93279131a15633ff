/*
 * Draws the sermon preparation controls of the side panel and passes the operator's choices to the
 * controller. refresh() derives all rows from the controller and the surroundings and puts them
 * into the widgets. It runs at construction, on each show, after a choice, after a palette or font
 * change, and when an observed source reports a change. The widgets are no record of a choice:
 * after each one the controller is read again. The panel also opens the editor sheet, one at a
 * time, and deletes it if it is still there when the panel goes.
 */
#include "sermon/views/SermonPrepPanel.h"

#include <algorithm>

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "sermon/SermonPrepController.h"
#include "sermon/views/SermonPrepEditor.h"
#include "sermon/views/SermonViewStyle.h"

namespace cantavo {
namespace {

using sermonstyle::Text;
using sermonstyle::Tone;

QString q(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// The key becomes part of the object names of a language's row and menu, which keeps the two
// languages apart in a search by name.
const char* languageKey(BibleLibrary::Language language) {
    return language == BibleLibrary::Language::korean ? "korean" : "english";
}

QLabel* wrappingLabel(QWidget* parent, const QString& text, const char* name) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignLeading | Qt::AlignTop);
    return label;
}

}  // namespace

SermonPrepPanel::SermonPrepPanel(SermonPrepController& controller, SermonPrepSurroundings surroundings, QWidget* parent)
    : QWidget(parent), controller_(controller), surroundings_(std::move(surroundings)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);

    prepButton_ = new QPushButton(this);
    prepButton_->setObjectName("prepButton");
    prepButton_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(prepButton_, &QPushButton::clicked, this, &SermonPrepPanel::openEditor);
    layout->addWidget(prepButton_);

    bibleLookup_ = new QCheckBox(q(SermonPrepPanelRows::kBibleLookupTitle), this);
    bibleLookup_->setObjectName("bibleLookup");
    bibleLookup_->setToolTip(q(SermonPrepPanelRows::kBibleLookupHelp));
    // `clicked` comes from the operator only, never from refresh() setting the state. The box then
    // shows what the controller holds, whether or not it took the change.
    connect(bibleLookup_, &QCheckBox::clicked, this, [this](bool on) {
        controller_.setBibleLookup(on);
        refresh();
    });
    layout->addWidget(bibleLookup_);

    bibleRows_ = new QWidget(this);
    bibleRowsLayout_ = new QVBoxLayout(bibleRows_);
    bibleRowsLayout_->setContentsMargins(0, 0, 0, 0);
    bibleRowsLayout_->setSpacing(6);
    layout->addWidget(bibleRows_);

    filesHint_ = wrappingLabel(this, q(SermonPrepPanelRows::kBibleFilesHint), "bibleFilesHint");
    layout->addWidget(filesHint_);

    signInHint_ = new QWidget(this);
    signInHint_->setObjectName("signInHint");
    auto* signIn = new QHBoxLayout(signInHint_);
    signIn->setContentsMargins(0, 0, 0, 0);
    signIn->setSpacing(4);
    signInSymbol_ = new QLabel(signInHint_);
    signInSymbol_->setAlignment(Qt::AlignTop);
    signIn->addWidget(signInSymbol_, 0, Qt::AlignTop);
    signInText_ = wrappingLabel(signInHint_, q(SermonPrepPanelRows::kSignInHint), "signInText");
    signIn->addWidget(signInText_, 1);
    layout->addWidget(signInHint_);

    status_ = wrappingLabel(this, QString(), "prepStatus");
    layout->addWidget(status_);
    pasted_ = wrappingLabel(this, QString(), "prepPasted");
    // Two tones in one wrapping line need rich text, unlike the other labels made this way, so
    // refresh() must escape the words it puts in.
    pasted_->setTextFormat(Qt::RichText);
    layout->addWidget(pasted_);
    layout->addStretch(1);

    applyTones();
    // The observers come after the widgets because refresh() touches nearly all of them, and a
    // change may be reported as soon as an observer is connected.
    controllerChanges_ = controller_.observe([this] { refresh(); });
    // The surroundings may come without a way to observe them; the panel then picks up their
    // changes at its next refresh for another reason.
    if (surroundings_.observe) surroundingChanges_ = surroundings_.observe([this] { refresh(); });
    refresh();
}

// The observers hold a bare pointer to the panel, so they are disconnected before anything is torn
// down. The sheet is a child of the window, not of the panel, and is deleted here; if it has
// already gone, the pointer is null and the delete does nothing.
SermonPrepPanel::~SermonPrepPanel() {
    controllerChanges_.disconnect();
    surroundingChanges_.disconnect();
    delete editor_.data();
}

QString SermonPrepPanel::sidebarTitle() { return q(SermonPrepPanelRows::kSidebarTitle); }

QIcon SermonPrepPanel::sidebarSymbol(const QPalette& palette) {
    return sermonstyle::symbol(SermonPrepPanelRows::kSidebarSymbol, sermonstyle::color(palette, Tone::primary), 16);
}

void SermonPrepPanel::openEditor() {
    // A second press while the sheet is open changes nothing, so the draft being edited stays the
    // only one.
    if (editor_) return;
    // The window is the parent because the sheet is window-modal and is to block the whole window,
    // not just the panel. Each opening makes a new sheet, which loads the stored prep when shown.
    editor_ = new SermonPrepEditor(controller_, surroundings_, window());
    editor_->setAttribute(Qt::WA_DeleteOnClose);
    // The sheet ends editing when Cancel or Save closes it; deleting it clears editor_.
    editor_->open();
}

void SermonPrepPanel::refresh() {
    // All rows are taken in one go and everything below reads from them, so a single pass draws a
    // single state.
    rows_ = SermonPrepPanelRows::of(controller_, surroundings_);
    prepButton_->setText(QString::fromStdString(rows_.prepButton));
    bibleLookup_->setChecked(rows_.bibleLookup);
    bibleLookup_->setEnabled(rows_.bibleLookupEnabled);
    drawBibleRows();
    filesHint_->setVisible(rows_.bibleFilesHint);
    signInHint_->setVisible(rows_.signInHint);
    status_->setText(QString::fromStdString(rows_.status));

    if (rows_.pasted) {
        const QPalette& palette = this->palette();
        // The four values go in with one arg call, which replaces in a single pass, so a "%3"
        // inside the pasted text stays as it is; chained calls would fill it in. The words are
        // escaped so that a bracket in them cannot end a span. The colour names include the alpha:
        // black at alpha 128 is written #80000000.
        pasted_->setText(QStringLiteral("<span style=\"color:%1\">%2</span><span style=\"color:%3\">%4</span>")
                             .arg(sermonstyle::color(palette, Tone::tertiary).name(QColor::HexArgb),
                                  QString::fromStdString(*rows_.pasted).toHtmlEscaped(),
                                  sermonstyle::color(palette, Tone::secondary).name(QColor::HexArgb),
                                  QString::fromStdString(rows_.ageNote).toHtmlEscaped()));
    }
    pasted_->setVisible(rows_.pasted.has_value());
    drawn_ = true;
}

// Rows whose languages, names and labels stay are updated in place: a choice in a menu reaches
// the controller, which tells of the change while the menu is still sending its signal, so the
// menu must outlive that. Rows that go are deleted later, once the event loop runs.
void SermonPrepPanel::drawBibleRows() {
    // The selection and the enabled state are left out of the comparison because the loop further
    // down sets them on the existing widgets.
    const auto sameShape = [](const SermonPrepPanelRows::BibleRow& a, const SermonPrepPanelRows::BibleRow& b) {
        return a.language == b.language && a.names == b.names && a.label == b.label && a.help == b.help;
    };
    // The sizes are compared before std::equal, which would otherwise read past the end of a
    // shorter new list. A cleared `drawn_` forces the rebuild even when the rows are the same.
    const bool reshape = !drawn_ || shownBibleRows_.size() != rows_.bibles.size() ||
                         !std::equal(shownBibleRows_.begin(), shownBibleRows_.end(), rows_.bibles.begin(), sameShape);
    if (reshape) {
        while (QLayoutItem* item = bibleRowsLayout_->takeAt(0)) {
            if (QWidget* old = item->widget()) {
                // Hidden at once, since the deletion waits for the event loop and the old row
                // would otherwise show beside the new ones.
                old->hide();
                old->deleteLater();
            }
            // This frees only the layout's entry; the widget it stood for is not owned by it.
            delete item;
        }
        // One line for each row, in the same order, as the loop below pairs them by index.
        bibleLines_.clear();
        for (const auto& row : rows_.bibles) bibleLines_.push_back(bibleLine(row));
    }
    for (std::size_t i = 0; i < rows_.bibles.size(); ++i) {
        const auto& row = rows_.bibles[i];
        // A row with a fixed label has no menu; the search then gives null and only the enabled
        // state is set.
        if (auto* menu = bibleLines_[i]->findChild<QComboBox*>()) {
            const QSignalBlocker quiet(menu);
            menu->setCurrentText(QString::fromStdString(row.selected));
        }
        bibleLines_[i]->setEnabled(row.enabled);
    }
    shownBibleRows_ = rows_.bibles;
    bibleRows_->setVisible(!rows_.bibles.empty());
}

QWidget* SermonPrepPanel::bibleLine(const SermonPrepPanelRows::BibleRow& row) {
    auto* line = new QWidget(bibleRows_);
    line->setObjectName(QStringLiteral("bibleRow.%1").arg(languageKey(row.language)));
    auto* layout = new QHBoxLayout(line);
    layout->setContentsMargins(20, 0, 0, 0);
    layout->setSpacing(6);
    auto* title = new QLabel(QString::fromStdString(row.title), line);
    title->setTextFormat(Qt::PlainText);
    title->setFont(sermonstyle::font(*this, Text::caption));
    layout->addWidget(title);
    sermonstyle::setTone(*title, Tone::secondary, palette());
    // A label takes the place of the menu: such a row offers no choice, and its names and help
    // text are not shown.
    if (row.label) {
        auto* label = new QLabel(QString::fromStdString(*row.label), line);
        label->setObjectName("bundledBible");
        label->setTextFormat(Qt::PlainText);
        label->setFont(sermonstyle::font(*this, Text::caption));
        layout->addWidget(label);
    } else {
        auto* menu = new QComboBox(line);
        menu->setObjectName(QStringLiteral("bibleMenu.%1").arg(languageKey(row.language)));
        menu->setFont(sermonstyle::font(*this, Text::caption));
        menu->setSizeAdjustPolicy(QComboBox::AdjustToContents);
        for (const auto& name : row.names) menu->addItem(QString::fromStdString(name));
        // Copied because `row` refers into `rows_`, which each refresh replaces, while the menu
        // and its handler live on.
        const BibleLibrary::Language language = row.language;
        // `activated` comes from the operator's choice only. The menu then shows what the
        // controller holds, whether or not it took the choice.
        connect(menu, &QComboBox::activated, this, [this, menu, language](int index) {
            // The name is read from the menu before the controller is called. The change may set
            // off a refresh within the call that replaces this row, and the menu is not touched
            // afterwards.
            controller_.showBible(menu->itemText(index).toStdString(), language);
            refresh();
        });
        layout->addWidget(menu);
        line->setToolTip(QString::fromStdString(row.help));
    }
    layout->addStretch(1);
    bibleRowsLayout_->addWidget(line);
    line->show();  // at once, not when the event loop next runs
    return line;
}

void SermonPrepPanel::applyTones() {
    const QFont caption = sermonstyle::font(*this, Text::caption);
    filesHint_->setFont(caption);
    sermonstyle::setTone(*filesHint_, Tone::secondary, palette());
    signInText_->setFont(caption);
    sermonstyle::setTone(*signInText_, Tone::orange, palette());
    // Measured from the caption font, so the symbol keeps the height of the line beside it when
    // the font changes.
    const int size = QFontMetrics(caption).height();
    signInSymbol_->setPixmap(
        sermonstyle::symbol("person.crop.circle", sermonstyle::color(palette(), Tone::orange), size).pixmap(size));
    status_->setFont(caption);
    sermonstyle::setTone(*status_, Tone::secondary, palette());
    // Given a font but no tone, because its two colours are written into its text by refresh().
    pasted_->setFont(sermonstyle::font(*this, Text::caption2));
    prepButton_->setIcon(sidebarSymbol(palette()));
}

void SermonPrepPanel::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The Bible files are looked at again before the rows are derived, so the rows reflect what
    // was found. The refresh follows in any case and does not depend on the controller reporting a
    // change.
    controller_.refreshBibleFiles();
    refresh();
}

void SermonPrepPanel::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // A Bible row gets its font and tone only when it is made, so rows of unchanged shape have to
    // be built again here.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::FontChange) {
        applyTones();
        drawn_ = false;  // the Bible rows take the new colours too
        refresh();
    }
}

}  // namespace cantavo
