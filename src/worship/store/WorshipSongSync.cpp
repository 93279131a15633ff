// One sync run with the church's song page, the removal answers and the plan the page's services
// load or refresh.
#include <algorithm>
#include <utility>

#include "core/Check.h"
#include "core/MainExecutor.h"
#include "core/Text.h"
#include "engines/ErrorText.h"
#include "worship/WorshipPanelRules.h"
#include "worship/control/WorshipController.h"
#include "worship/songs/SongPage.h"
#include "worship/store/WorshipSongStore.h"

namespace cantavo {
namespace {

// The error must not be null, as rethrowing a null exception_ptr is undefined. fetchFailed passes
// one it has caught, and upload() tests outcome.error before it asks. Anything that is not an
// ApiClient::Failure counts as not signed out, so it gets the general failure text.
bool isSignedOut(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const ApiClient::Failure& failure) {
        return failure.kind() == ApiClient::Failure::Kind::signedOut;
    } catch (...) {}
    return false;
}

// Only an http failure with status 403 counts; a 404 or 500 falls through to the general failure
// text in fetchFailed.
bool isRefused(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const ApiClient::Failure& failure) {
        return failure.kind() == ApiClient::Failure::Kind::http && failure.status() == 403;
    } catch (...) {}
    return false;
}

// True for a song marked as off the page whose text is still the version last synced. An edit
// changes the fingerprint and keepAsked() clears synced, so either one takes the song out of what
// removeAsked() may delete.
bool inStep(const LibrarySong& song) { return song.shared == false && song.synced && *song.synced == song.fingerprint(); }

}  // namespace

// Asks for the identity afresh on each call, so a run stops being live when a newer run replaces
// it and also when the account or group changes under it. Code that resumes after a wait checks
// this before it writes to the store.
bool WorshipSongStore::live(const Uuid& run) const {
    return running_ && running_->id == run && identity_() == running_->identity;
}

// Compares the run's id alone, not its identity: a run whose account changed midway is no longer
// live but must still clear busy and running_, or startSync() would refuse every later sync.
void WorshipSongStore::endRun(const Uuid& run) {
    // A newer run owns the state once it replaced this one.
    if (!running_ || running_->id != run) return;
    running_.reset();
    busy = std::nullopt;
    uploading = std::nullopt;
}

// Only a live run may tell the user what failed, but endRun() is called either way so that an
// outdated run still lets go of the busy state.
void WorshipSongStore::fetchFailed(const Uuid& run, const std::exception_ptr& error) {
    if (live(run)) {
        if (isSignedOut(error)) {
            problem = std::string(kSignIn);
            log("Worship sync: signed out");
        } else if (isRefused(error)) {
            // A refusal empties the list of services but leaves the library and the loaded plan
            // alone.
            services.set({});
            problem = std::string("The church's song page refused this computer for this group.");
            log("Worship sync refused (403): this computer may not sync this group's songs");
        } else {
            problem = "Could not sync: " + errorText(error);
            log("Worship sync failed: " + errorText(error));
        }
    }
    endRun(run);
}

Task<void> WorshipSongStore::sync(WorshipController& controller, bool upload) {
    CANTAVO_ASSERT_ON(executor_);
    const Identity id = identity_();
    // Only the group is compared: a second sync for the same group does nothing, even under
    // another account. A sync for another group goes on and overwrites running_, which makes the
    // older run fail live() at its next check.
    if (running_ && running_->identity.group == id.group) {
        log("Worship sync: one is running already; this one does nothing");
        co_return;
    }
    const Uuid run = Uuid::make();
    running_ = Run{run, id};
    // The run keeps its own copy of the client for fetching and uploading, so a setApi() during a
    // wait affects later runs only.
    const ApiClient client = api_;
    busy = std::string(kSyncing);

    std::vector<SharedSong> page;
    std::vector<ChurchService> fetched;
    std::exception_ptr failure;
    // Both lists must arrive before anything is changed. If the songs come but the services fail,
    // the songs are dropped too and the library stays as it was.
    try {
        page = co_await SongPage::sharedSongs(client);
        fetched = co_await SongPage::churchServices(client);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        fetchFailed(run, failure);
        co_return;
    }
    // The identity changed while the requests ran, so what was fetched belongs to another account
    // or group and is dropped without a message.
    if (!live(run)) {
        endRun(run);
        co_return;
    }

    // From here to the plan note nothing suspends, so no other store operation interleaves.
    // The file is the library unless its last save failed: then the edits since live only here.
    const bool inMemory = unsaved_.contains(id.group) && group.get() == id.group;
    auto songs = inMemory ? library.get() : storage_.load(id.group);
    // A cancelled run still merges what it fetched, but it hands merge() a removal with allowed
    // set to false.
    bool decides = true;
    try {
        co_await checkCancellation();
    } catch (const CancellationError&) {
        decides = false;
    }
    WorshipLibrary::Removal removal;
    removal.allowed = decides;
    removal.inUse = WorshipLibrary::Removal::plan(controller.plan());
    std::set<Uuid> before;
    // The ids are noted before the merge because merge() works on songs in place.
    for (const auto& song : songs) before.insert(song.id);
    const WorshipLibrary::Merged merged = WorshipLibrary::merge(page, songs, removal);
    // Saved under the run's group, since the group field still names the previously loaded one
    // until it is set further down.
    save(songs, id.group);
    library = std::move(songs);
    // What was there before minus what is there now: with A, B and C before and A, C and D after,
    // only B is left. Erasing the newly added D does nothing.
    std::set<Uuid> removed = before;
    for (const auto& song : library.get()) removed.erase(song.id);
    removedBySync = std::move(removed);
    askedRemoval = merged.asked;
    removalNote = WorshipLibrary::removalNote(merged);
    // Must be set before refreshPlan(), which saves the plan under this field's group.
    group = id.group;
    conflicts = std::set<Uuid>(merged.conflicts.begin(), merged.conflicts.end());
    server = page;
    // Stable, so that services on the same date keep the order the page gave them.
    std::stable_sort(fetched.begin(), fetched.end(),
                     [](const ChurchService& a, const ChurchService& b) { return a.date < b.date; });
    services = std::move(fetched);
    std::string note = refreshPlan(services.get(), controller);
    if (inMemory) note += "; merged into the library in memory, as its file could not be saved";

    if (!upload) {
        if (live(run)) {
            lastSync = executor_.date();
            problem = std::nullopt;
            log(summary(merged, 0, true, 0, false, nullptr, note));
        }
        endRun(run);
        co_return;
    }

    // Songs already on the page and changed only here go first, then the new ones.
    std::vector<Uuid> queue;
    // Two passes over the same list keep its order within each part: with A new, B on the page and
    // C new, the queue becomes B, A, C. An id that is no longer in the library falls into the
    // second pass, and sendOne() skips it.
    for (const auto& songId : merged.upload) {
        const auto found = song(songId);
        if (found && found->shared == true) queue.push_back(songId);
    }
    for (const auto& songId : merged.upload) {
        const auto found = song(songId);
        if (!(found && found->shared == true)) queue.push_back(songId);
    }
    // The bool parameter hides the member function of the same name, hence the explicit this.
    co_await this->upload(run, id, client, std::move(queue), merged, note);
    endRun(run);
}

// Parameters are taken by value because the coroutine keeps using them across its waits. Song
// failures are collected in the outcome and reported at the end, so the queue's indexes must stay
// as they were when the run began.
Task<void> WorshipSongStore::upload(Uuid run, Identity id, ApiClient client, std::vector<Uuid> queue,
                                    WorshipLibrary::Merged merged, std::string note) {
    const int total = static_cast<int>(queue.size());
    // A single song shows no progress, only the busy text.
    auto progress = [this, run, total](const SongUpload::Progress& value) {
        if (total > 1 && live(run)) uploading = value;
    };
    // Not a coroutine itself: it only hands copies to sendOne(), so the task it returns does not
    // depend on this lambda's captures.
    auto send = [this, run, id, client, queue](int index) -> Task<SongUpload::Step> {
        return sendOne(run, id.group, client, queue[static_cast<std::size_t>(index)]);
    };
    const SongUpload::Outcome outcome = co_await SongUpload::run(total, sleep_, progress, send);

    std::vector<std::string> titles;
    for (const auto& failed : outcome.failures) {
        // Titles are looked up after the run, so a song deleted meanwhile is neither named to the
        // user nor logged.
        const auto found = song(queue[static_cast<std::size_t>(failed.index)]);
        if (!found) continue;
        titles.push_back(found->title);
        log("Worship sync: " + found->title + " not uploaded: " + errorText(failed.error));
    }
    if (!live(run)) co_return;
    // Set even when the upload stopped or some songs failed, because the page had been fetched and
    // merged by then.
    lastSync = executor_.date();
    // A stop outranks a lost sign-in, and that outranks the list of songs not uploaded; the user
    // reads just one of them.
    if (outcome.stopped) {
        problem = "Stopped: " + std::to_string(outcome.sent) + " of " + std::to_string(total) +
                  " songs uploaded. Sync sends the rest.";
    } else if (outcome.error && isSignedOut(outcome.error)) {
        problem = std::string(kSignIn);
    } else {
        problem = SongUpload::notUploadedNote(titles);
    }
    log(summary(merged, outcome.sent, false, outcome.waits, outcome.stopped, outcome.error, note));
}

// Reads the song when its turn comes, not when the queue was built, so edits made while earlier
// songs were sent go along. A failed request throws out of here to SongUpload::run.
Task<SongUpload::Step> WorshipSongStore::sendOne(Uuid run, std::optional<std::string> group, ApiClient client,
                                                 Uuid songId) {
    if (!live(run)) co_return SongUpload::Step::stop;
    const auto found = song(songId);
    if (!found) co_return SongUpload::Step::skipped;
    co_await SongPage::share(client, *found);
    // The library may belong to another group after the wait, so a run that is no longer live
    // marks nothing.
    if (!live(run)) co_return SongUpload::Step::stop;
    shared(*found, group);
    co_return SongUpload::Step::sent;
}

// Counts the page's songs when the line is built. After an upload that includes songs shared() has
// just added: 10 fetched and 2 new ones sent read as 12.
std::string WorshipSongStore::summary(const WorshipLibrary::Merged& merged, int uploaded, bool downloadOnly, int waits,
                                      bool stopped, const std::exception_ptr& endedBy, const std::string& note) const {
    std::string line = "Worship sync: " + std::to_string(server.get().size()) + " songs on the song page (" +
                       std::to_string(merged.added) + " new, " + std::to_string(merged.updated) + " updated, " +
                       std::to_string(uploaded) + " uploaded from this computer";
    if (downloadOnly) line += " (download only)";
    if (waits >= 1) line += ", " + std::to_string(waits) + " waits for the server's limit";
    if (stopped) line += ", stopped";
    if (endedBy) line += ", ended by " + errorText(endedBy);
    line += ", " + std::to_string(merged.conflicts.size()) + " changed on both sides, " +
            std::to_string(merged.unshared) + " no longer on the server), " + std::to_string(services.get().size()) +
            " upcoming services" + note;
    if (removalNote.get()) line += "; " + *removalNote.get();
    return line;
}

// Returns a piece for the log line, either empty or opening with "; ". Without a plan it loads the
// next service; with one it touches only plans that came from a church service, and of those only
// the ones that changed.
std::string WorshipSongStore::refreshPlan(const std::vector<ChurchService>& list, WorshipController& controller) {
    if (!controller.plan()) {
        const auto next = worshipPanel::nextService(list, executor_.date());
        if (!next) return "";
        WorshipPlan plan = next->plan();
        plan.source = kPlanSource + next->id;
        controller.setPlan(plan);
        storage_.savePlan(plan, group.get());
        problem = std::nullopt;
        return "; loaded " + next->date + " · " + next->name;
    }
    const WorshipPlan& plan = *controller.plan();
    const std::string prefix = kPlanSource;
    // A plan from any other source is left alone. For "church-service:42" the rest after the
    // prefix, "42", is the id looked up in the list.
    if (!plan.source || !plan.source->starts_with(prefix)) return "";
    const std::string serviceId = plan.source->substr(prefix.size());
    const auto service = std::find_if(list.begin(), list.end(), [&](const ChurchService& s) { return s.id == serviceId; });
    if (service == list.end()) return "; the loaded service is no longer on the song page (kept)";
    WorshipPlan fresh = service->plan();
    // Only the date and songs decide. The source cannot be compared yet, as fresh receives it
    // further down.
    if (fresh.date == plan.date && fresh.songs == plan.songs) return "";
    // The plan on screen while worship runs is the operator's; the next run after it stops refreshes.
    if (controller.isOn()) return "";
    fresh.source = kPlanSource + service->id;
    controller.setPlan(fresh);
    storage_.savePlan(fresh, group.get());
    problem = std::nullopt;
    return "; refreshed the plan " + service->date + " · " + service->name;
}

void WorshipSongStore::startSync(WorshipController& controller) {
    if (running_) return;
    syncTask_ = spawn(executor_, sync(controller, true));
}

// Checks each song again, because it may have changed since the question was put. If A, B and C
// were asked about, B was edited and C is back on the page, only A goes and the log says 1 removed
// of 3 asked.
void WorshipSongStore::removeAsked() {
    const std::set<Uuid> asked(askedRemoval.get().begin(), askedRemoval.get().end());
    std::set<std::string> onPage;
    // Page ids are plain strings, brought to upper case here to compare with the text of a library
    // id.
    for (const auto& song : server.get()) onPage.insert(text::uppercased(song.id));
    std::set<Uuid> remove;
    for (const auto& song : library.get()) {
        if (asked.contains(song.id) && inStep(song) && !onPage.contains(song.id.text())) remove.insert(song.id);
    }
    // Cleared before the early return, so the question goes away even when no song may be removed
    // any more.
    askedRemoval.set({});
    if (remove.empty()) return;
    auto songs = library.get();
    std::erase_if(songs, [&](const LibrarySong& song) { return remove.contains(song.id); });
    library = std::move(songs);
    save(library.get(), group.get());
    // Added to the songs the last sync removed, whereas sync() replaces the whole set.
    auto removed = removedBySync.get();
    removed.insert(remove.begin(), remove.end());
    removedBySync = std::move(removed);
    // An otherwise empty merge result carries the count, so the note gets the same wording as one
    // after a sync.
    WorshipLibrary::Merged merged;
    merged.removed = remove.size();
    removalNote = WorshipLibrary::removalNote(merged);
    log("Worship songs: removed " + std::to_string(remove.size()) + " removed from the song page, as asked (" +
        std::to_string(asked.size()) + " asked)");
}

void WorshipSongStore::keepAsked() {
    const std::set<Uuid> asked(askedRemoval.get().begin(), askedRemoval.get().end());
    askedRemoval.set({});
    auto songs = library.get();
    std::size_t kept = 0;
    for (auto& song : songs) {
        // A song edited since the question is skipped and not counted. If that leaves none, the
        // library, its file and the note stay untouched.
        if (!asked.contains(song.id) || !inStep(song)) continue;
        // Now only on this computer: not asked about again.
        song.synced.reset();
        ++kept;
    }
    if (kept == 0) return;
    library = std::move(songs);
    save(library.get(), group.get());
    removalNote = (kept == 1 ? std::string("1 song") : std::to_string(kept) + " songs") +
                  " removed from the song page kept on this computer";
    log("Worship songs: kept " + std::to_string(kept) + " removed from the song page, as asked");
}

void WorshipSongStore::shared(const LibrarySong& song, const std::optional<std::string>& group) {
    auto songs = library.get();
    // The pointer leads into the local copy, so both fields are set before that copy is moved into
    // the library. A song deleted here meanwhile is not put back, but its page copy below is still
    // updated.
    if (LibrarySong* found = find(song.id, songs)) {
        found->shared = true;
        // The version sent: a copy edited meanwhile shows as changed.
        found->synced = song.fingerprint();
        library = std::move(songs);
        save(library.get(), group);
    }
    SharedSong copy{song.id.text(), song.title, song.lyrics, song.order, std::nullopt, song.youtube, song.files};
    auto page = server.get();
    const auto same = std::find_if(page.begin(), page.end(), [&](const SharedSong& s) { return s.id == copy.id; });
    if (same != page.end()) *same = std::move(copy);
    else page.push_back(std::move(copy));
    server = std::move(page);
}

}  // namespace cantavo
