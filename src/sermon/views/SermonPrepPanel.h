#pragma once
#include <vector>

#include <QPointer>
#include <QWidget>

#include "core/Signal.h"
#include "sermon/SermonPrepPanelRows.h"
#include "sermon/views/SermonPrepEditor.h"

class QCheckBox;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace cantavo {

class SermonPrepController;

// The sidebar section where the operator prepares the sermon and sets up Bible Lookup: the button
// that opens the editor, the Bible Lookup checkbox and the wording shown per language, the hints,
// and what the stored prep yielded with when it was pasted. It keeps no sermon data: it draws
// from the controller whenever the controller tells of a change, and every control acts through
// the controller. The main window places it under a section titled sidebarTitle() with
// sidebarSymbol(). Main thread only.
class SermonPrepPanel : public QWidget {
    Q_OBJECT
public:
    // `controller` must outlive the panel.
    explicit SermonPrepPanel(SermonPrepController& controller,
                             SermonPrepSurroundings surroundings = SermonPrepSurroundings(), QWidget* parent = nullptr);
    ~SermonPrepPanel() override;

    // "Sermon Prep" and its symbol, for the sidebar's section.
    static QString sidebarTitle();
    static QIcon sidebarSymbol(const QPalette& palette);

    // The editor sheet while it is open; none otherwise.
    SermonPrepEditor* editor() const { return editor_; }
    bool isEditing() const { return editor_ != nullptr; }
    // The rows as last drawn.
    const SermonPrepPanelRows& rows() const { return rows_; }

public Q_SLOTS:
    // Opens the editor as a sheet over the panel's window (the prep button).
    void openEditor();
    // Draws the rows again from the controller and the surroundings.
    void refresh();

protected:
    // Each time the panel comes on screen the Bible folders are read again.
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void drawBibleRows();
    QWidget* bibleLine(const SermonPrepPanelRows::BibleRow& row);
    void applyTones();

    SermonPrepController& controller_;
    SermonPrepSurroundings surroundings_;
    SermonPrepPanelRows rows_;
    bool drawn_ = false;

    QPushButton* prepButton_;
    QCheckBox* bibleLookup_;
    QWidget* bibleRows_;
    QVBoxLayout* bibleRowsLayout_;
    std::vector<SermonPrepPanelRows::BibleRow> shownBibleRows_;
    std::vector<QWidget*> bibleLines_;  // one per row of shownBibleRows_
    QLabel* filesHint_;
    QWidget* signInHint_;
    QLabel* signInSymbol_;
    QLabel* signInText_;
    QLabel* status_;
    QLabel* pasted_;
    QPointer<SermonPrepEditor> editor_;

    Connection controllerChanges_;
    Connection surroundingChanges_;
};

}  // namespace cantavo
