/*
 * Turns worship mode on for a hub and writes the log lines that describe the start. run() first
 * checks that a start is possible, gives the run a fresh listening ID and builds its listener,
 * then resets the hub's level, gain, notices and follower state before it logs, publishes and
 * starts the stepping. startLine() builds the first log line from the plan, the follower's
 * settings and what run() found on the way, with languageNames() and decimal() for its words and
 * numbers. The state lives in the hub, which the callbacks made here hold weakly.
 */
#include "controller/WorshipStart.h"

#include <charconv>
#include <cmath>

#include "audio/InputGain.h"
#include "worship/listening/WorshipDecoding.h"
#include "worship/listening/WorshipGain.h"

namespace cantavo::controller {
namespace {

// A Double as a log writes it: the shortest text that reads back, with ".0" on a whole number.
std::string decimal(double value) {
    char buffer[64];
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    std::string text(buffer, error == std::errc() ? end : buffer);
    // std::to_chars writes 1.0 as "1", which becomes "1.0" here; 0.4 has its point already, and an
    // exponent form such as "1e+30" is left alone, as are infinity and NaN.
    if (std::isfinite(value) && text.find_first_of(".e") == std::string::npos) text += ".0";
    return text;
}

}  // namespace

std::string WorshipStart::languageNames(const std::vector<std::string>& codes) {
    std::string names;
    for (const auto& code : codes) {
        if (!names.empty()) names += " and ";
        names += code == "ko" ? "Korean" : "English";
    }
    // An empty list gives an empty text, so run() passes both codes when the plan names no
    // language.
    if (codes.size() == 1) names += " only";
    return names;
}

std::string WorshipStart::startLine(const WorshipHub::Plan& plan, const WorshipHub::Follower& follower, double step,
                                    const std::vector<std::string>& languages, const std::string& engine,
                                    std::optional<std::string> level, bool windowsKept, bool followsSinging) {
    std::string songs;
    for (const auto& song : plan.songs) {
        if (!songs.empty()) songs += "; ";
        songs += song.title + ": " + std::to_string(song.plannedLines) + " lines";
    }
    std::string line = "Worship started: " + plan.date + ", " + std::to_string(plan.songs.size()) + " songs (" + songs +
                       "); layout " + (plan.twoPairs ? "twoPairs" : "pair") + "; ";
    line += "windows 5 s every " + decimal(step) + " s in " + languageNames(languages) +
            (engine.empty() ? "" : ", " + engine) + "; ";
    line += "show " + std::to_string(follower.advance) + " ahead, next at " + decimal(follower.next) + ", jump at " +
            decimal(follower.jump) + ", blank after " + std::to_string(std::lround(follower.blankAfter)) + " s";
    if (level) line += "; level " + *level;
    if (windowsKept) line += "; windows kept in the session folder";
    if (!followsSinging) line += "; Follow the singing off (--worship-manual)";
    return line;
}

void WorshipStart::run(const std::shared_ptr<WorshipHub>& hub, std::shared_ptr<WorshipDecoding> decoder,
                       const std::optional<std::filesystem::path>& folder, const std::string& engine, bool levels,
                       Date now) {
    // The pointer is read down to the song loop at the end, so the hub must keep this plan in
    // place through the calls between.
    const WorshipHub::Plan* plan = hub->plan();
    const auto follower = hub->follower();
    if (hub->isOn() || !plan || !follower) return;

    // Windows heard by an earlier listener are dropped.
    const Uuid id = Uuid::make();
    hub->setListeningID(id);
    std::weak_ptr<WorshipHub> weak = hub;
    // The weak pointer keeps the listener from holding the hub alive. The check turns false once
    // the hub is gone, the mode is off or a later start has set another ID.
    hub->makeListener(std::move(decoder), 1.0, false, [weak, id] {
        auto self = weak.lock();
        return self && self->isOn() && self->listeningID() == id;
    });

    hub->resetLevel();
    hub->gain().reset();
    hub->setGainApplies(levels);
    // Taken after the reset and after setGainApplies(), so the level noted as logged and the one
    // in the start line are both those the run begins with.
    const WorshipGain::Snapshot snapshot = hub->gain().snapshot();
    hub->resetLoggedLevel(snapshot.db);
    hub->resetLyricsNotice();
    hub->resetSuggestions();
    hub->listenFeed();
    hub->markOn(now);
    const bool follows = !hub->startsManual();
    hub->resetFollowing(follows);
    const bool windowsKept = hub->openFiles(folder);

    std::vector<std::string> languages = plan->languages;
    // The hub gets the plan's list as it is, even empty; the listener and the start line below get
    // Korean and English in its place.
    hub->setListening(languages);
    hub->post([weak, languages] {
        if (auto self = weak.lock()) {
            self->setListenerLanguages(languages.empty() ? std::vector<std::string>{"ko", "en"} : languages);
        }
    });

    std::optional<std::string> level;
    if (levels) level = InputGain::label(snapshot.db) + (snapshot.autoOn ? " auto" : "");
    const auto heard = languages.empty() ? std::vector<std::string>{"ko", "en"} : languages;
    // The step is asked of the hub rather than repeated from the makeListener() call, so the line
    // tells the step the listener reports.
    hub->log(startLine(*plan, *follower, hub->listenerStep(), heard, engine, level, windowsKept, follows));
    for (const auto& song : plan->songs) {
        hub->log(song.summary);
        if (song.lookAlikes) hub->log(*song.lookAlikes);
    }
    hub->publishStart(follows);
    hub->startStepping();
}

}  // namespace cantavo::controller
