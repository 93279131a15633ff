#pragma once
#include <functional>
#include <optional>
#include <string>

#include "core/Time.h"

namespace cantavo {

struct SermonPrep;

// Whether the stored sermon prep needs a question at Start, because it is more than a day old or
// was made for another church group, and the texts of that question, of the answer's log line and
// of the sermon prep panel's note. A value.
struct SermonPrepAge {
    enum class Answer { clear, keep, cancel };
    // A church group's display name for its id.
    using GroupName = std::function<std::string(const std::string& groupId)>;

    Date savedAt;                           // the prep's updatedAt
    std::optional<int> daysOld;             // whole days, when saved more than 86,400 s ago
    bool pastedYesterday = false;           // one day old and saved on yesterday's calendar day
    std::optional<std::string> otherGroup;  // the prep's group, when not the active one

    // The question to ask about the prep; none for an empty prep, one without a save date, or one
    // saved within a day for the active group (or for no group).
    static std::optional<SermonPrepAge> check(const SermonPrep& prep, const std::optional<std::string>& activeGroup,
                                              Date now);

    // "Use the Sermon Prep from Dec 14?"
    std::string title(const std::string& locale = "") const;
    std::string message(const std::optional<std::string>& topic, const GroupName& groupName) const;
    // "Sermon Prep from 2026-12-14 (Youth, 3 days old)"
    std::string logName(const GroupName& groupName) const;
    // " · from Youth · 3 days old"; empty when neither applies.
    std::string panelNote(const GroupName& groupName) const;
    // The log line of an answer: logName + ": cleared at Start" (or "kept at Start", "Start cancelled").
    std::string answerLine(Answer answer, const GroupName& groupName) const;
    // True when the kept date ("sermonPrepKeptAt") is this prep's save date, as far as a stored date
    // keeps it (a millisecond).
    bool isKept(const std::optional<Date>& keptAt) const;

    bool operator==(const SermonPrepAge&) const = default;

private:
    std::string age() const;
};

}  // namespace cantavo
