/*
 * Finds the service in one pass that keeps a pointer to the best so far, so the list may come in
 * any order.
 */
#include "worship/WorshipPanelRules.h"

#include "core/Dates.h"

namespace cantavo::worshipPanel {

std::optional<ChurchService> nextService(const std::vector<ChurchService>& services, Date today) {
    const std::string day = dates::day(today);
    const ChurchService* next = nullptr;
    for (const ChurchService& service : services) {
        if (service.date < day) continue;
        // A strict comparison, so an equal date never replaces the earlier find.
        if (!next || service.date < next->date) next = &service;
    }
    if (!next) return std::nullopt;
    return *next;
}

}  // namespace cantavo::worshipPanel
