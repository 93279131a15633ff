/*
 * Fills a combo box with the connected displays and keeps it in step with two settings, a
 * display's number and its name. A change of the display list or of either setting leads to
 * refresh, which rebuilds the entries only when they differ and selects the one that matches the
 * stored pair. A pick goes through choose, which writes both settings and then runs the callback.
 * Because refresh only reads the settings, a display that goes missing does not erase the choice.
 */
#include "scripture/views/BibleDisplayPicker.h"

#include <QSignalBlocker>

#include "core/Settings.h"
#include "display/ProjectorState.h"
#include "scripture/BibleQueuePanelRules.h"
#include "scripture/views/BibleVerseDisplay.h"

namespace cantavo {

std::vector<BibleDisplayPicker::Entry> BibleDisplayPicker::entries(const std::vector<ProjectorDisplay>& displays) {
    std::vector<Entry> out{{biblepanel::kAutomatic, 0}};
    const auto labels = ProjectorDisplay::labels(displays);
    for (std::size_t i = 0; i < displays.size(); ++i) out.push_back({labels[i], displays[i].id});
    return out;
}

std::int64_t BibleDisplayPicker::shownValue(std::int64_t id, const std::string& name,
                                            const std::vector<ProjectorDisplay>& displays) {
    const auto found = ProjectorDisplay::match(id, name, displays);
    return found ? static_cast<std::int64_t>(found->id) : 0;
}

BibleDisplayPicker::Choice BibleDisplayPicker::choice(std::int64_t value,
                                                      const std::vector<ProjectorDisplay>& displays) {
    for (const auto& d : displays) {
        if (static_cast<std::int64_t>(d.id) == value) return {value, d.name};
    }
    return {value, ""};
}

BibleDisplayPicker::BibleDisplayPicker(Settings& defaults, ProjectorState& state, std::function<void()> chosen,
                                       QWidget* parent)
    : QComboBox(parent), defaults_(defaults), state_(state), chosen_(std::move(chosen)) {
    setObjectName("bibleDisplayPicker");
    setAccessibleName(biblepanel::kPickerTitle);
    setToolTip(biblepanel::kPickerHelp);
    setSizeAdjustPolicy(QComboBox::AdjustToContents);
    setAttribute(Qt::WA_MacSmallSize);
    // activated is sent for the operator's own picks only, not for setCurrentIndex, so a refresh
    // never writes the settings.
    connect(this, &QComboBox::activated, this, &BibleDisplayPicker::choose);
    connections_.push_back(state_.displaysChanged.connect([this](const auto&) { refresh(); }));
    connections_.push_back(defaults_.observe(verseDisplayKeys::kDisplayID, [this] { refresh(); }));
    connections_.push_back(defaults_.observe(verseDisplayKeys::kDisplayName, [this] { refresh(); }));
    refresh();
}

void BibleDisplayPicker::refresh() {
    // Rebuilding and selecting would otherwise tell listeners of index changes that nobody made.
    const QSignalBlocker blocker(this);
    const auto& displays = state_.displays();
    const auto wanted = entries(displays);
    // The loop runs only when the counts are equal, which also keeps wanted[i] in range, and it
    // stops at the first difference.
    bool same = count() == static_cast<int>(wanted.size());
    for (int i = 0; same && i < count(); ++i)
        same = itemText(i).toStdString() == wanted[i].label && itemData(i).toLongLong() == wanted[i].value;
    if (!same) {
        clear();
        for (const auto& entry : wanted)
            addItem(QString::fromStdString(entry.label), QVariant::fromValue<qlonglong>(entry.value));
    }
    const auto value = shownValue(defaults_.integer(verseDisplayKeys::kDisplayID, 0),
                                  defaults_.string(verseDisplayKeys::kDisplayName).value_or(""), displays);
    // findData gives -1 for a value without an entry; the maximum turns that into 0, the Automatic
    // entry.
    setCurrentIndex(std::max(0, findData(QVariant::fromValue<qlonglong>(value))));
}

void BibleDisplayPicker::choose(int index) {
    if (index < 0 || index >= count()) return;
    const auto picked = choice(itemData(index).toLongLong(), state_.displays());
    // An observer that runs between the two writes sees the new number with the old name; the
    // refresh below reads the complete pair.
    defaults_.setInteger(verseDisplayKeys::kDisplayID, picked.id);
    defaults_.setString(verseDisplayKeys::kDisplayName, picked.name);
    refresh();
    if (chosen_) chosen_();
}

}  // namespace cantavo
