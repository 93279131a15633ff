#pragma once
// The Bible queue panel's first column, "Bible verses": the reference field for typing a verse, the
// queue's note under it, and the list of queued verses, newest first, each with its Show button;
// with no verse queued, the text that says where verses come from. Return in the field types the
// reference; a click on a row selects its item, one on its button shows its first verse. Main
// thread only.
#include <vector>

#include "core/Uuid.h"
#include "scripture/views/BiblePanelColumn.h"

class QLabel;
class QLineEdit;
class QListView;

namespace cantavo {

class BibleQueue;
class BibleQueueRowList;

class BibleQueueColumn final : public BiblePanelColumn {
public:
    // `queue` must outlive the column.
    BibleQueueColumn(BibleQueue& queue, QWidget* parent);

    QLineEdit* referenceField() const { return field_; }
    QListView* list() const;

    // Draws the queue's note and items anew.
    void refresh();
    // The colours of the panel's palette `p`.
    void applyTones(const QPalette& p);

private:
    void submit();
    void rowClicked(int row, QPoint inRow);

    BibleQueue& queue_;
    QLabel* symbol_ = nullptr;
    QLineEdit* field_ = nullptr;
    QLabel* note_ = nullptr;
    BibleQueueRowList* list_ = nullptr;
    QLabel* empty_ = nullptr;
    QWidget* fill_ = nullptr;
    std::vector<Uuid> shownItems_;
};

}  // namespace cantavo
