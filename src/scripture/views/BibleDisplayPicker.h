#pragma once
// The choice of the display a verse is shown on, full screen: Automatic, or one of the connected
// displays by its label (displays that share a name numbered). The choice is kept under
// "bibleDisplayID" and "bibleDisplayName"; a remembered display that is not connected reads as
// Automatic, while what is stored stays for when it is back. Choosing moves a showing verse at once.
// Main thread only.
#include <QComboBox>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/Signal.h"
#include "display/ProjectorDisplay.h"

namespace cantavo {

class ProjectorState;
class Settings;

class BibleDisplayPicker final : public QComboBox {
    Q_OBJECT
public:
    struct Entry {
        std::string label;
        std::int64_t value = 0;  // the display's number; 0 for Automatic
        bool operator==(const Entry&) const = default;
    };
    struct Choice {
        std::int64_t id = 0;
        std::string name;
        bool operator==(const Choice&) const = default;
    };

    // "Automatic" (0), then one entry per display in list order.
    static std::vector<Entry> entries(const std::vector<ProjectorDisplay>& displays);
    // The value shown for a remembered choice: the matched display's number, else 0.
    static std::int64_t shownValue(std::int64_t id, const std::string& name,
                                   const std::vector<ProjectorDisplay>& displays);
    // What choosing a value stores: the value and the name of the first display of that number
    // (empty when none, as for Automatic).
    static Choice choice(std::int64_t value, const std::vector<ProjectorDisplay>& displays);

    // `chosen` runs after the operator chose (it places a showing verse again).
    BibleDisplayPicker(Settings& defaults, ProjectorState& state, std::function<void()> chosen,
                       QWidget* parent = nullptr);

    // Shows the remembered choice again among the current displays.
    void refresh();
    // What the operator's choice of the entry at `index` does.
    void choose(int index);

private:
    Settings& defaults_;
    ProjectorState& state_;
    std::function<void()> chosen_;
    std::vector<Connection> connections_;
};

}  // namespace cantavo
