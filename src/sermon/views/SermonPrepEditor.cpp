/*
 * Builds the sheet and keeps a draft in step with its three text fields. Coming on screen copies
 * the stored prep from the controller into the draft and the fields. Each edit then copies the
 * fields back into the draft and derives the findings from it again. Saving stamps the draft,
 * passes it to the controller and closes the sheet. Code that fills or empties the fields itself
 * blocks their signals and updates the Clear button and the findings afterwards.
 */
#include "sermon/views/SermonPrepEditor.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QTextDocument>
#include <QVBoxLayout>

#include "language/LanguagePack.h"
#include "sermon/PreparedSermon.h"
#include "sermon/SermonPrepController.h"
#include "sermon/SermonPrepEditing.h"
#include "sermon/views/SermonViewStyle.h"

namespace cantavo {
namespace {

using sermonstyle::Text;
using sermonstyle::Tone;
namespace editing = SermonPrepEditing;

QString q(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// The text as typed: no-break spaces kept, each paragraph ending in a line feed.
std::string typed(const QPlainTextEdit& editor) {
    // toRawText is used because toPlainText would turn no-break spaces into plain ones. It leaves
    // Qt's own paragraph separator, U+2029, between the blocks, so that is replaced here.
    QString text = editor.document()->toRawText();
    text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    return text.toStdString();
}

// The plain text format keeps Qt from taking a line for rich text, so tags in pasted words appear
// as they were typed.
QLabel* wrapping(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignLeading | Qt::AlignTop);
    return label;
}

QStringList toList(const std::vector<std::string>& lines) {
    QStringList out;
    for (const auto& line : lines) out << QString::fromStdString(line);
    return out;
}

}  // namespace

// The widgets are created first, because the closing calls for tones and findings work on the
// finished fields, labels and buttons. Those calls run on an empty draft; the stored prep comes in
// with the first show event.
SermonPrepEditor::SermonPrepEditor(SermonPrepController& controller, SermonPrepSurroundings surroundings,
                                   QWidget* parent)
    : QDialog(parent), controller_(controller), surroundings_(std::move(surroundings)) {
    setObjectName("sermonPrepEditor");
    setWindowTitle(q(editing::kTitle));
    setWindowModality(Qt::WindowModal);
    setMinimumSize(860, 560);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(14);

    auto* title = new QLabel(q(editing::kTitle), this);
    title->setObjectName("title");
    title->setFont(sermonstyle::font(*this, Text::title2));
    layout->addWidget(title);
    auto* intro = wrapping(q(editing::kIntro), this);
    intro->setObjectName("intro");
    layout->addWidget(intro);

    notes_ = editor("notes");
    noteFindings_ = new QWidget(this);
    auto* notesContent = new QWidget(this);
    auto* notesColumn = new QVBoxLayout(notesContent);
    notesColumn->setContentsMargins(0, 0, 0, 0);
    notesColumn->setSpacing(6);
    // The stretch gives spare height to the text field, while the findings below take only what
    // their lines need.
    notesColumn->addWidget(notes_, 1);
    notesColumn->addWidget(noteFindings_);

    korean_ = editor("scriptureKorean");
    english_ = editor("scriptureEnglish");
    scriptureFindings_ = new QWidget(this);
    auto* scriptureContent = new QWidget(this);
    auto* scriptureColumn = new QVBoxLayout(scriptureContent);
    scriptureColumn->setContentsMargins(0, 0, 0, 0);
    scriptureColumn->setSpacing(6);
    for (auto [caption, text] : {std::pair{editing::kKoreanCaption, korean_}, {editing::kEnglishCaption, english_}}) {
        auto* label = new QLabel(q(caption), scriptureContent);
        QFont font = sermonstyle::font(*this, Text::caption);
        font.setBold(true);
        label->setFont(font);
        scriptureColumn->addWidget(label);
        scriptureColumn->addWidget(text, 1);
    }
    scriptureColumn->addWidget(scriptureFindings_);

    auto* sections = new QHBoxLayout();
    sections->setSpacing(16);
    sections->addWidget(section(q(editing::kNotesTitle), editing::kNotesSymbol, q(editing::kNotesHint), notesContent),
                        1);
    sections->addWidget(
        section(q(editing::kScriptureTitle), editing::kScriptureSymbol, q(editing::kScriptureHint), scriptureContent),
        1);
    layout->addLayout(sections, 1);

    auto* buttons = new QHBoxLayout();
    clear_ = new QPushButton(q(editing::kClear), this);
    clear_->setObjectName("clear");
    // Push buttons in a dialog are auto-default, so Enter would press whichever has the focus.
    // With that switched off for Clear and Cancel, Enter on either goes to the default button,
    // Save.
    clear_->setAutoDefault(false);
    connect(clear_, &QPushButton::clicked, this, &SermonPrepEditor::clearDraft);
    cancel_ = new QPushButton(q(editing::kCancel), this);
    cancel_->setObjectName("cancel");
    cancel_->setAutoDefault(false);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    save_ = new QPushButton(q(editing::kSave), this);
    save_->setObjectName("save");
    save_->setDefault(true);
    connect(save_, &QPushButton::clicked, this, &SermonPrepEditor::save);
    buttons->addWidget(clear_);
    buttons->addStretch(1);
    buttons->addWidget(cancel_);
    buttons->addWidget(save_);
    layout->addLayout(buttons);

    applyTones();
    showFindings();
}

QPlainTextEdit* SermonPrepEditor::editor(const char* name) {
    auto* text = new QPlainTextEdit(this);
    text->setObjectName(name);
    text->setMinimumHeight(120);
    text->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // All three fields share one handler, so an edit in one reads the others again as well.
    connect(text, &QPlainTextEdit::textChanged, this, &SermonPrepEditor::draftEdited);
    return text;
}

QWidget* SermonPrepEditor::section(const QString& title, std::string_view symbol, const QString& hint,
                                   QWidget* content) {
    auto* box = new QWidget(this);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);

    auto* heading = new QHBoxLayout();
    heading->setSpacing(6);
    const QFont headline = sermonstyle::font(*this, Text::headline);
    const int size = QFontMetrics(headline).height();
    auto* icon = new QLabel(box);
    icon->setObjectName("symbol");
    // The symbol's name is kept as a property because its picture depends on the palette.
    // applyTones() finds the labels that carry the property and draws them, at first and again
    // after a palette change.
    icon->setProperty("symbol", QString::fromUtf8(symbol.data(), static_cast<qsizetype>(symbol.size())));
    // applyTones() reads this fixed height back as the size to draw the symbol at, which makes it
    // as high as a headline line.
    icon->setFixedSize(size, size);
    heading->addWidget(icon);
    auto* label = new QLabel(title, box);
    label->setFont(headline);
    heading->addWidget(label);
    heading->addStretch(1);
    column->addLayout(heading);

    auto* help = wrapping(hint, box);
    help->setObjectName("hint");
    help->setFont(sermonstyle::font(*this, Text::caption));
    column->addWidget(help);
    content->setParent(box);
    column->addWidget(content, 1);
    return box;
}

void SermonPrepEditor::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Spontaneous show events come from the window system, for instance when a minimised window is
    // restored. Loading the stored prep then would throw away the edits not yet saved.
    if (!event->spontaneous()) showDraft();
}

void SermonPrepEditor::showDraft() {
    draft_ = controller_.sermonPrep();
    // The pointers lead into `draft_` itself, so nothing may change the draft while the loop runs.
    for (auto [text, value] :
         {std::pair{notes_, &draft_.notes}, {korean_, &draft_.scriptureKorean}, {english_, &draft_.scriptureEnglish}}) {
        // Without the blocker, setting the notes would run draftEdited() while the other two
        // fields still hold their old text, and that text would overwrite the passages just taken
        // from the controller.
        const QSignalBlocker quiet(text);
        text->setPlainText(QString::fromStdString(*value));
    }
    clear_->setEnabled(!draft_.isEmpty());
    showFindings();
}

// Writes the texts only, so whatever else the stored prep brought into the draft stays there until
// the draft is cleared or loaded again.
void SermonPrepEditor::draftEdited() {
    draft_.notes = typed(*notes_);
    draft_.scriptureKorean = typed(*korean_);
    draft_.scriptureEnglish = typed(*english_);
    clear_->setEnabled(!draft_.isEmpty());
    showFindings();
}

void SermonPrepEditor::clearDraft() {
    draft_ = SermonPrep{};
    for (QPlainTextEdit* text : {notes_, korean_, english_}) {
        // A signal from the first field emptied would copy the text still standing in the other
        // two back into the new draft.
        const QSignalBlocker quiet(text);
        text->clear();
    }
    clear_->setEnabled(false);
    showFindings();
}

void SermonPrepEditor::save() {
    // The time and the group are asked for at this moment, so the stamp tells when the prep was
    // saved and for which group, not when the sheet was opened.
    controller_.setSermonPrep(editing::saved(draft_, surroundings_.now(), surroundings_.activeGroup()));
    accept();
}

// The preview is derived afresh on every edit from the draft and the pack in use; nothing of it is
// kept but the lines on screen.
void SermonPrepEditor::showFindings() {
    // Holding the shared pointer keeps the pack alive until the findings are made, even if another
    // pack comes into use meanwhile. Without a pack an empty one takes its place, so the findings
    // are still derived, with a vocabulary size taken from that empty pack.
    const std::shared_ptr<const LanguagePack> pack = surroundings_.languagePack();
    const LanguagePack none;
    const LanguagePack& inUse = pack ? *pack : none;
    const PreparedSermon prepared = PreparedSermon::make(draft_, inUse);
    noteLines_ = toList(editing::noteFindings(prepared, inUse.vocabulary.size()));
    scriptureLines_ = toList(editing::scriptureFindings(prepared));

    const QFont caption = sermonstyle::font(*this, Text::caption);
    const QColor green = sermonstyle::color(palette(), Tone::green);
    const int size = QFontMetrics(caption).height();
    const QIcon check = sermonstyle::symbol(editing::kFindingSymbol, green, size);
    for (auto [list, lines] : {std::pair{noteFindings_, &noteLines_}, {scriptureFindings_, &scriptureLines_}}) {
        // A widget accepts a new layout only when it has none, so the old one goes first; on the
        // first call it is null and the delete does nothing. Deleting a layout leaves the widgets
        // it arranged, which is why the labels are deleted separately.
        delete list->layout();
        // These labels are connected to nothing, so they can go at once instead of waiting for the
        // event loop.
        qDeleteAll(list->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly));
        auto* column = new QVBoxLayout(list);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(2);
        for (const QString& line : *lines) {
            auto* row = new QHBoxLayout();
            row->setSpacing(4);
            auto* icon = new QLabel(list);
            icon->setPixmap(check.pixmap(size));
            row->addWidget(icon, 0, Qt::AlignTop);
            auto* text = wrapping(line, list);
            text->setObjectName("finding");
            text->setFont(caption);
            sermonstyle::setTone(*text, Tone::green, palette());
            row->addWidget(text, 1);
            column->addLayout(row);
            // Shown at once, not when the event loop next runs.
            icon->show();
            text->show();
        }
        // An empty list is hidden, which also drops the spacing above it and leaves the height to
        // the text fields.
        list->setVisible(!lines->isEmpty());
    }
}

// Sets the colours and pictures that are fixed when drawn and do not follow the palette by
// themselves. The finding lines are left out, since showFindings() colours them as it makes them.
void SermonPrepEditor::applyTones() {
    const QPalette& colours = palette();
    for (QLabel* label : findChildren<QLabel*>()) {
        // These labels are told apart by object name alone, so a name changed where the label is
        // made must be changed here too.
        if (label->objectName() == "intro" || label->objectName() == "hint")
            sermonstyle::setTone(*label, Tone::secondary, palette());
        const QString symbol = label->property("symbol").toString();
        // A label without the property yields an empty string and keeps its text.
        if (!symbol.isEmpty()) {
            label->setPixmap(
                sermonstyle::symbol(symbol.toStdString(), sermonstyle::color(colours, Tone::primary), label->height())
                    .pixmap(label->height()));
        }
    }
    // The border of the text fields: a rounded line in the secondary colour at 30 % opacity.
    const QColor border = sermonstyle::color(colours, Tone::secondary);
    // The opacity is multiplied by the colour's own alpha, so a secondary colour at 0.5 gives a
    // border of 0.150.
    const QString fieldStyle =
        QStringLiteral("QPlainTextEdit { border: 1px solid rgba(%1, %2, %3, %4); border-radius: 6px; }")
            .arg(border.red())
            .arg(border.green())
            .arg(border.blue())
            .arg(border.alphaF() * 0.3, 0, 'f', 3);
    for (QPlainTextEdit* text : {notes_, korean_, english_}) text->setStyleSheet(fieldStyle);

    const QColor red = sermonstyle::color(colours, Tone::red);
    // Limited to the enabled state, so that a Clear button with nothing to clear keeps the
    // disabled look of the style.
    clear_->setStyleSheet(QStringLiteral("QPushButton:enabled { color: %1; }").arg(red.name()));
    const QColor accent = colours.color(QPalette::Highlight);
    // The third colour serves both the border and the pressed background. A factor of 120 divides
    // the brightness by 1.2, so an accent of value 240 gives 200.
    save_->setStyleSheet(
        QStringLiteral("QPushButton { background: %1; color: %2; border: 1px solid %3; "
                       "border-radius: 5px; padding: 4px 16px; }"
                       "QPushButton:pressed { background: %3; }")
            .arg(accent.name(), colours.color(QPalette::HighlightedText).name(), accent.darker(120).name()));
}

// The findings are made again along with the tones because their check mark and text colour were
// fixed from the old palette.
void SermonPrepEditor::changeEvent(QEvent* event) {
    QDialog::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) {
        applyTones();
        showFindings();
    }
}

}  // namespace cantavo
