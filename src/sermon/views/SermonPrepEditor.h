#pragma once
#include <QDialog>
#include <QStringList>

#include "sermon/SermonPrep.h"
#include "sermon/SermonPrepPanelRows.h"

class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;

namespace cantavo {

class SermonPrepController;

// The sheet in which the operator pastes the sermon notes and the passages, in Korean and
// optionally in English, and sees under each text what will be taken from it. It edits a draft:
// nothing reaches the controller before Save, which stamps the draft with the time and the church
// group and hands it over; Cancel (Escape) leaves everything as it was; Clear empties the draft
// only. Main thread only.
class SermonPrepEditor : public QDialog {
    Q_OBJECT
public:
    // `controller` must outlive the sheet. The draft starts empty and takes the stored prep when the
    // sheet comes on screen.
    SermonPrepEditor(SermonPrepController& controller, SermonPrepSurroundings surroundings, QWidget* parent = nullptr);

    const SermonPrep& draft() const { return draft_; }
    // The lines listed under the notes and under the passages now.
    QStringList noteFindings() const { return noteLines_; }
    QStringList scriptureFindings() const { return scriptureLines_; }

public Q_SLOTS:
    // Empties the draft; the sheet stays open and nothing is stored.
    void clearDraft();
    // Hands the stamped draft to the controller and closes the sheet.
    void save();

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QPlainTextEdit* editor(const char* name);
    QWidget* section(const QString& title, std::string_view symbol, const QString& hint, QWidget* content);
    void showDraft();
    void draftEdited();
    void showFindings();
    void applyTones();

    SermonPrepController& controller_;
    SermonPrepSurroundings surroundings_;
    SermonPrep draft_;

    QPlainTextEdit* notes_;
    QPlainTextEdit* korean_;
    QPlainTextEdit* english_;
    QWidget* noteFindings_;
    QWidget* scriptureFindings_;
    QStringList noteLines_;
    QStringList scriptureLines_;
    QPushButton* clear_;
    QPushButton* cancel_;
    QPushButton* save_;
};

}  // namespace cantavo
