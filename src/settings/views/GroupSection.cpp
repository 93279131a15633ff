/*
 * Draws the church-group controls from the store and sends the user's choices back to it. The
 * store holds the state: its signals for the group list, the group in use and a rename all lead to
 * refresh, which rebuilds the picker and hands the group in use to the folder row. Text being
 * typed in that row survives such a redraw as long as the group stays the same. A running session
 * blocks switching and removing; it is read again at each redraw and on both sides of the removal
 * question.
 */
#include "settings/views/GroupSection.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/Error.h"
#include "settings/GroupFolder.h"
#include "settings/GroupStore.h"

namespace cantavo {

namespace {

QString q(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

GroupFolderField::GroupFolderField(GroupStore& store, std::string id, QWidget* parent)
    : QWidget(parent), store_(store), id_(std::move(id)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    field_ = new QLineEdit(this);
    field_->setObjectName("groupFolder");
    rename_ = new QPushButton("Rename", this);
    rename_->setAutoDefault(false);
    row->addWidget(field_, 1, Qt::AlignVCenter);
    row->addWidget(rename_, 0, Qt::AlignVCenter);
    setToolTip("This group's subtitles, recordings and screenshots go to Documents \u203a Cantavo \u203a this folder. "
               "Renaming moves nothing: files already saved stay where they are.");
    connect(field_, &QLineEdit::textChanged, this, [this] { updateButton(); });
    // Return renames with no test of its own: an empty name gives the group its own name back.
    connect(field_, &QLineEdit::returnPressed, this, [this] { rename(); });
    connect(rename_, &QPushButton::clicked, this, [this] { rename(); });
    field_->setText(q(store_.groupName(id_)));
    // Called by hand because textChanged stays silent when the text does not change: with an empty
    // name the field is already empty, and the new button would stay enabled.
    updateButton();
}

// For the same id the typed text is kept and only the button is worked out again, since the
// store's name may have changed under it. Another id replaces the text, even a half-typed name.
void GroupFolderField::setGroup(std::string id) {
    if (id == id_) {
        updateButton();
        return;
    }
    id_ = std::move(id);
    field_->setText(q(store_.groupName(id_)));
    updateButton();
}

// Passes the text as typed, not the safe name the button was tested with. The store's renamed
// signal comes back through the section's refresh and setGroup, which updates the button.
void GroupFolderField::rename() { store_.renameGroup(id_, field_->text().toStdString()); }

void GroupFolderField::updateButton() {
    const std::string safe = GroupFolder::safeName(field_->text().toStdString());
    // The safe form is compared, so text that differs from the current name only in what safeName
    // changes leaves the button off.
    rename_->setEnabled(!safe.empty() && safe != store_.groupName(id_));
}

GroupSection::GroupSection(GroupStore& store, QWidget* parent) : QWidget(parent), store_(store) {
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    // Its header shows with its rows; the first group's row stands alone, without one.
    rows_ = new QGroupBox("Group", this);
    auto* form = new QFormLayout(rows_);
    picker_ = new QComboBox(rows_);
    picker_->setObjectName("groupPicker");
    picker_->setToolTip("The group captions are for: its language pack, Sermon Prep and folder. Not while captions run.");
    form->addRow("Group", picker_);
    const auto& inUse = store_.groupInUse().get();
    // With no group in use the row starts on an empty id; it stays hidden until refresh has a real
    // one to give it.
    folder_ = new GroupFolderField(store_, inUse ? inUse->id : std::string(), rows_);
    form->addRow("Folder", folder_);
    auto* manage = new QHBoxLayout;
    manage->addStretch();
    add_ = new QPushButton("Add Group\u2026", rows_);
    remove_ = new QPushButton("Remove Group\u2026", rows_);
    add_->setAutoDefault(false);
    remove_->setAutoDefault(false);
    manage->addWidget(add_);
    manage->addWidget(remove_);
    form->addRow(manage);
    stack->addWidget(rows_);

    firstAdd_ = new QPushButton("Add Church Group\u2026", this);
    firstAdd_->setAutoDefault(false);
    auto* firstRow = new QHBoxLayout;
    firstRow->addStretch();
    firstRow->addWidget(firstAdd_);
    stack->addLayout(firstRow);

    connect(picker_, &QComboBox::activated, this, [this](int index) {
        if (refreshing_ || index < 0) return;
        // A copy, because switching can set off refresh through the store's signals, and that
        // clears the picker's items.
        const std::string id = picker_->itemData(index).toString().toStdString();
        const auto& current = store_.groupInUse().get();
        if (!current || current->id != id) store_.switchGroup(id);
        // A refused switch leaves the picker on the group in use.
        refresh();
    });
    connect(add_, &QPushButton::clicked, this, [this] { addGroup(); });
    connect(firstAdd_, &QPushButton::clicked, this, [this] { addGroup(); });
    connect(remove_, &QPushButton::clicked, this, [this] { removeGroup(); });
    watches_.push_back(store_.groups().changed.connect([this](const auto&) { refresh(); }));
    watches_.push_back(store_.groupInUse().changed.connect([this](const auto&) { refresh(); }));
    watches_.push_back(store_.renamed.connect([this](const auto&) { refresh(); }));
    refresh();
}

// The callbacks hold a bare pointer to this section, so they are cut before its child widgets go.
GroupSection::~GroupSection() {
    for (auto& watch : watches_) watch.disconnect();
}

void GroupSection::showEvent(QShowEvent* event) {
    refresh();
    QWidget::showEvent(event);
}

bool GroupSection::showsGroups() const {
    return store_.groups().get().size() >= 2 && store_.groupInUse().get().has_value();
}

void GroupSection::refresh() {
    refreshing_ = true;
    // isHidden tells the row's own state; isVisible would also be false whenever the window is
    // closed.
    const bool wasShown = !rows_->isHidden();
    const bool shows = showsGroups();
    rows_->setHidden(!shows);
    firstAdd_->setHidden(shows);
    picker_->clear();
    const auto& inUse = store_.groupInUse().get();
    for (const auto& group : store_.groups().get()) {
        picker_->addItem(q(store_.groupName(group.id)), q(group.id));
        if (inUse && inUse->id == group.id) picker_->setCurrentIndex(picker_->count() - 1);
    }
    const bool running = store_.sessionActive();
    picker_->setEnabled(!running);
    remove_->setEnabled(!running);
    if (inUse) folder_->setGroup(inUse->id);
    refreshing_ = false;
    // Sent last, so a listener measures the finished rows, and only on a change: going from one
    // group to two sends it, from two to three does not.
    if (wasShown != shows) shownChanged.emit();
}

// Cancel and a blank name both end quietly. The picker is not touched here; the store's signals
// redraw it.
void GroupSection::addGroup() {
    bool ok = false;
    const QString name = QInputDialog::getText(this, "Add Church Group", "Name of the church group:", QLineEdit::Normal,
                                               QString(), &ok);
    if (!ok || name.trimmed().isEmpty()) return;
    try {
        store_.addGroup(name.trimmed().toStdString());
    } catch (const Error& error) {
        QMessageBox::warning(this, "Group not added", q(error.description()));
    }
}

void GroupSection::removeGroup() {
    const auto& inUse = store_.groupInUse().get();
    if (!inUse || store_.sessionActive()) return;
    // Copied because inUse refers to the store's own value, which can change while the question is
    // open. The group removed is then the one the question named.
    const std::string id = inUse->id;
    const auto answer = QMessageBox::question(
        this, "Remove Group", "Remove the group \u201c" + q(store_.groupName(id)) +
                                  "\u201d? Its folder and the files in it stay where they are.",
        QMessageBox::Cancel | QMessageBox::Ok, QMessageBox::Cancel);
    // Asked again, since the question keeps events running and captions may have started
    // meanwhile.
    if (answer != QMessageBox::Ok || store_.sessionActive()) return;
    try {
        store_.removeGroup(id);
    } catch (const Error& error) {
        QMessageBox::warning(this, "Group not removed", q(error.description()));
    }
}

}  // namespace cantavo
