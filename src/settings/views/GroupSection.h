#pragma once
// The Settings window's church-group rows: the picker of the group in use (not while captions run)
// and the folder row that renames it, over the one groups store. With fewer than two groups it is
// one row that adds a group instead.
#include <optional>
#include <string>

#include <QWidget>

#include "core/Signal.h"

class QComboBox;
class QFormLayout;
class QLineEdit;
class QPushButton;

namespace cantavo {

class GroupStore;

// The folder row of the group `id`: its text is the text being typed, filled from the store when
// the row is made and when another group is put in use.
class GroupFolderField : public QWidget {
public:
    GroupFolderField(GroupStore& store, std::string id, QWidget* parent = nullptr);

    void setGroup(std::string id);
    QLineEdit* field() const { return field_; }
    QPushButton* renameButton() const { return rename_; }

private:
    void rename();
    void updateButton();

    GroupStore& store_;
    std::string id_;
    QLineEdit* field_;
    QPushButton* rename_;
};

class GroupSection : public QWidget {
public:
    explicit GroupSection(GroupStore& store, QWidget* parent = nullptr);
    ~GroupSection() override;

    // Whether the section's own rows show: two groups or more and one in use.
    bool showsGroups() const;
    QComboBox* picker() const { return picker_; }
    GroupFolderField* folder() const { return folder_; }
    QPushButton* addButton() const { return add_; }
    QPushButton* firstAddButton() const { return firstAdd_; }
    QPushButton* removeButton() const { return remove_; }
    QWidget* groupRows() const { return rows_; }

    // Draws the store's state now (the running session is read, not observed).
    void refresh();

    Signal<> shownChanged;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void addGroup();
    void removeGroup();

    GroupStore& store_;
    QWidget* rows_;
    QComboBox* picker_;
    GroupFolderField* folder_ = nullptr;
    QPushButton* add_;
    QPushButton* remove_;
    QPushButton* firstAdd_;
    bool refreshing_ = false;
    std::vector<Connection> watches_;
};

}  // namespace cantavo
