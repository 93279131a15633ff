/*
 * Decides whether a stored prep calls for a question at Start, and words that question, its log
 * line and the panel's note. Control begins in check, which gives a value only when daysOld or
 * otherGroup is set; the text methods build on those two fields and leave out the part that is
 * missing. Group names come from the callback passed to each method, so the value itself holds
 * only the group's id.
 */
#include "sermon/SermonPrepAge.h"

#include <chrono>
#include <cmath>

#include "core/Text.h"
#include "sermon/SermonDates.h"
#include "sermon/SermonPrep.h"
#include "sermon/SermonText.h"

namespace cantavo {
namespace {

constexpr double kDay = 86'400.0;

}  // namespace

std::optional<SermonPrepAge> SermonPrepAge::check(const SermonPrep& prep, const std::optional<std::string>& activeGroup,
                                                  Date now) {
    if (prep.isEmpty() || !prep.updatedAt) return std::nullopt;
    SermonPrepAge age;
    age.savedAt = *prep.updatedAt;
    const double seconds = std::chrono::duration<double>(now - *prep.updatedAt).count();
    // Whole days are cut off, not rounded: 200,000 s is 2.31 days and gives 2. Exactly 86,400 s,
    // or a save date later than now, gives no age. The cap of 1e9 comes before the cast, because
    // converting a double beyond int's range is undefined.
    if (seconds > kDay) age.daysOld = std::max(1, static_cast<int>(std::min(seconds / kDay, 1e9)));
    // Both groups must be known to differ; a prep saved without a group, or no active group now,
    // raises no question.
    if (prep.group && activeGroup && *prep.group != *activeGroup) age.otherGroup = prep.group;
    if (!age.daysOld && !age.otherGroup) return std::nullopt;
    // One day old covers 24 to 48 hours, which can span two midnights: saved Monday 23:00 and
    // started Wednesday 01:00 is 26 hours, yet not yesterday.
    age.pastedYesterday = age.daysOld == 1 && sermondates::isDayBefore(age.savedAt, now);
    return age;
}

std::string SermonPrepAge::title(const std::string& locale) const {
    return "Use the Sermon Prep from " + sermondates::monthAndDay(savedAt, locale) + "?";
}

std::string SermonPrepAge::message(const std::optional<std::string>& topic, const GroupName& groupName) const {
    std::vector<std::string> sentences;
    if (topic) {
        // Trimmed before it is cut, so that leading blanks do not use up the 60 characters.
        sentences.push_back("“" + sermontext::firstCharacters(text::trimmed(*topic), 60) + "”.");
    } else {
        sentences.push_back("It has no title.");
    }
    if (daysOld) {
        if (*daysOld == 1) {
            sentences.push_back(pastedYesterday ? "It was pasted yesterday." : "It was pasted more than a day ago.");
        } else {
            sentences.push_back("It was pasted " + std::to_string(*daysOld) + " days ago.");
        }
    }
    if (otherGroup) sentences.push_back("It was prepared for " + groupName(*otherGroup) + ".");
    sentences.push_back("Its terms and verses are used for this session unless you clear it.");
    return sermontext::joined(sentences, " ");
}

// Precondition: daysOld is set. It is dereferenced without a test here, so callers check it first.
std::string SermonPrepAge::age() const { return *daysOld == 1 ? "1 day old" : std::to_string(*daysOld) + " days old"; }

std::string SermonPrepAge::logName(const GroupName& groupName) const {
    std::vector<std::string> parts;
    if (otherGroup) parts.push_back(groupName(*otherGroup));
    if (daysOld) parts.push_back(age());
    return "Sermon Prep from " + sermondates::isoDay(savedAt) + " (" + sermontext::joined(parts, ", ") + ")";
}

std::string SermonPrepAge::panelNote(const GroupName& groupName) const {
    std::string note;
    if (otherGroup) note += " · from " + groupName(*otherGroup);
    if (daysOld) note += " · " + age();
    return note;
}

std::string SermonPrepAge::answerLine(Answer answer, const GroupName& groupName) const {
    switch (answer) {
        case Answer::clear: return logName(groupName) + ": cleared at Start";
        case Answer::keep: return logName(groupName) + ": kept at Start";
        // Leaves the switch for the return below, which words the cancelled answer.
        case Answer::cancel: break;
    }
    return logName(groupName) + ": Start cancelled";
}

bool SermonPrepAge::isKept(const std::optional<Date>& keptAt) const {
    if (!keptAt) return false;
    // The difference counts in either direction. A later save gives a new savedAt, so an earlier
    // "keep" stops matching.
    return std::abs(std::chrono::duration<double>(*keptAt - savedAt).count()) < 0.001;
}

}  // namespace cantavo
