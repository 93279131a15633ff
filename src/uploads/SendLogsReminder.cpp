/*
 * Decides after each session whether to ask about sending session logs, and carries out the
 * answer. sessionStarted() clears the question and the kept files, sessionEnded() keeps the new
 * files and sets the flag from due(), and answered() lowers the flag, stores the answer and may
 * hand the files over. The flag and the files live only in memory, while the last date, the count
 * and the done mark are in the settings.
 */
#include "uploads/SendLogsReminder.h"

#include "core/Check.h"
#include "core/Settings.h"
#include "settings/MacChoices.h"

namespace cantavo {

SendLogsReminder::SendLogsReminder(Environment environment) : environment_(std::move(environment)) {
    CANTAVO_VERIFY(environment_.executor && environment_.defaults && environment_.choices);
    if (!environment_.privacyAccepted) environment_.privacyAccepted = [] { return false; };
    if (!environment_.sendLastSession) environment_.sendLastSession = [](const std::vector<std::filesystem::path>&) {};
    if (!environment_.log) environment_.log = [](const std::string&) {};
}

void SendLogsReminder::log(const std::string& line) const { environment_.log(line); }

// The choice is read at each call, so logs turned on elsewhere hide the question while isDue()
// still says true.
bool SendLogsReminder::shows() const { return isDue_.get() && environment_.choices->sessionLogs() != true; }

void SendLogsReminder::sessionStarted() {
    CANTAVO_ASSERT_ON(*environment_.executor);
    isDue_.set(false);
    endedFiles_.clear();
}

void SendLogsReminder::sessionEnded(double lasted, bool quitting, const std::vector<std::filesystem::path>& files,
                                    Date now) {
    CANTAVO_ASSERT_ON(*environment_.executor);
    endedFiles_ = files;
    // Nothing is stored here: the week counts from the last answer, not from the last showing.
    isDue_.set(due(lasted, quitting, now));
}

// A session of 179 s is too short and one of 180 s is enough. A last answer exactly 604,800 s ago
// is due again; one dated in the future gives a negative difference and holds the question back.
bool SendLogsReminder::due(double lasted, bool quitting, Date now) const {
    const Settings& defaults = *environment_.defaults;
    if (quitting || lasted < kShortestSession) return false;
    if (!environment_.privacyAccepted()) return false;
    if (defaults.boolValue(kDoneKey).value_or(false)) return false;
    if (defaults.integer(kNotNowCountKey).value_or(0) >= kTimesAsked) return false;
    // Only these two answers about session files let the question through; any other one ends it
    // here.
    const auto answer = environment_.choices->sessionFiles();
    if (answer != MacChoices::Answer::turnedOff && answer != MacChoices::Answer::undecided) return false;
    const auto lastAsked = defaults.date(kLastAskedKey);
    return !lastAsked || Seconds(now - *lastAsked).count() >= kWeek;
}

void SendLogsReminder::answered(Answer answer, Date now) {
    CANTAVO_ASSERT_ON(*environment_.executor);
    Settings& defaults = *environment_.defaults;
    isDue_.set(false);
    // Stored for every answer, so the week starts anew whichever button was pressed.
    defaults.setDate(kLastAskedKey, now);
    switch (answer) {
        case Answer::turnOn:
            defaults.setBool(kDoneKey, true);
            // Set before the files are handed over, so that the sending starts with the choice
            // already made.
            environment_.choices->setSessionLogs(true);
            log("Send session logs turned on from the reminder");
            if (!endedFiles_.empty())
                environment_.sendLastSession(endedFiles_);
            else
                log("Send session logs reminder: the session that ended wrote no files, so nothing was sent");
            break;
        case Answer::notNow: {
            // A missing count is 0, so the third "Not Now" stores 3 and due() refuses from then on
            // without the done mark. The "of 3" in the line is written out and goes with
            // kTimesAsked.
            const std::int64_t count = defaults.integer(kNotNowCountKey).value_or(0) + 1;
            defaults.setInteger(kNotNowCountKey, count);
            log("Send session logs reminder: Not Now (" + std::to_string(count) + " of 3)");
            break;
        }
        case Answer::dontAskAgain:
            defaults.setBool(kDoneKey, true);
            log("Send session logs reminder: Don't Ask Again");
            break;
    }
}

}  // namespace cantavo
