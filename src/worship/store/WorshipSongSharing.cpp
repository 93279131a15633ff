// Sharing one song, taking songs off the page, using the page's version, handing a plan to
// worship control, and the texts around them.
#include <algorithm>
#include <utility>

#include "core/Check.h"
#include "core/MainExecutor.h"
#include "core/Text.h"
#include "core/WebAddress.h"
#include "engines/ErrorText.h"
#include "worship/control/WorshipController.h"
#include "worship/songs/SongPage.h"
#include "worship/store/WorshipSongStore.h"

namespace cantavo {
namespace {

// Makes a library song from the page's copy. An id that does not parse is replaced by a new one.
// The synced mark is not set here, so callers settle it themselves.
LibrarySong fromPage(const SharedSong& page) {
    LibrarySong song;
    song.id = Uuid::parse(page.id).value_or(Uuid::make());
    song.title = page.title;
    song.lyrics = page.lyrics;
    song.order = page.order;
    song.youtube = page.youtube;
    song.files = page.files;
    song.shared = true;
    return song;
}

void dropFromPage(std::vector<SharedSong>& page, const std::string& id) {
    std::erase_if(page, [&](const SharedSong& song) { return song.id == id; });
}

}  // namespace

// Sends the song, then records the result in the library, the open conflicts and the page copy in
// memory. The answer is a text to show when the request failed; nothing means that it went through
// or that the song is not in the library.
Task<std::optional<std::string>> WorshipSongStore::share(Uuid id) {
    CANTAVO_ASSERT_ON(executor_);
    const auto song = this->song(id);
    if (!song) co_return std::nullopt;
    // The request gets its own copy of the client, since setApi() may replace api_ while it is
    // out.
    const ApiClient client = api_;
    std::exception_ptr failure;
    try {
        co_await SongPage::share(client, *song);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        log("Worship song not shared (" + song->title + "): " + errorText(failure));
        co_return message(failure);
    }
    // The library may have changed while the request was out.
    auto songs = library.get();
    // The pointer leads into the local list, so the song is copied to sent before that list is
    // moved into the library.
    LibrarySong* now = find(id, songs);
    if (!now) co_return std::nullopt;
    now->shared = true;
    now->synced = now->fingerprint();
    const LibrarySong sent = *now;
    library = std::move(songs);
    save(library.get(), group.get());
    // The song has just been sent from here, so a conflict noted for it is settled.
    auto unsettled = conflicts.get();
    unsettled.erase(id);
    conflicts = std::move(unsettled);
    auto page = server.get();
    for (auto& copy : page) {
        // Page songs carry their id as text, hence the comparison with id.text().
        if (copy.id != id.text()) continue;
        copy.title = sent.title;
        copy.lyrics = sent.lyrics;
        copy.order = sent.order;
        copy.youtube = sent.youtube;
        break;
    }
    server = std::move(page);
    log("Worship song shared to the song page: " + sent.title);
    co_return std::nullopt;
}

// Follows the steps of share() in reverse: once the request succeeds, the song loses its page
// marks and leaves the page copy in memory. On failure nothing here changes and the message is
// returned.
Task<std::optional<std::string>> WorshipSongStore::unshare(Uuid id, bool duplicate) {
    CANTAVO_ASSERT_ON(executor_);
    const auto song = this->song(id);
    if (!song) co_return std::nullopt;
    const ApiClient client = api_;
    std::exception_ptr failure;
    try {
        co_await SongPage::unshare(client, *song, duplicate);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) co_return message(failure);
    auto songs = library.get();
    LibrarySong* now = find(id, songs);
    if (!now) co_return std::nullopt;
    now->shared = false;
    // With the song off the page there is no synced version left to compare it with.
    now->synced.reset();
    // Copied now because the pointer leads into the list that the next line moves away.
    const std::string title = now->title;
    library = std::move(songs);
    save(library.get(), group.get());
    auto page = server.get();
    dropFromPage(page, id.text());
    server = std::move(page);
    log("Worship song taken off the song page: " + title);
    co_return std::nullopt;
}

// Takes a song off the page even when this computer does not have it. Unlike unshare(), it returns
// no message: a failed request throws to whoever awaits it.
Task<void> WorshipSongStore::takeOff(Uuid id) {
    CANTAVO_ASSERT_ON(executor_);
    LibrarySong target;
    // Prefers the library's song, then the page's copy; failing both, a song with nothing but the
    // id set is sent.
    if (const auto here = song(id)) {
        target = *here;
    } else if (const auto page = serverSong(id)) {
        target = fromPage(*page);
        target.synced.reset();
    } else {
        target.id = id;
    }
    const ApiClient client = api_;
    // If this throws, the lines below do not run and the library and page copy stay as they were.
    co_await SongPage::unshare(client, target, false);
    auto songs = library.get();
    // Looked up again because the library may have changed during the request. A song that is only
    // on the page skips this block and is just dropped from the page copy.
    if (LibrarySong* now = find(id, songs)) {
        now->shared = false;
        now->synced.reset();
        library = std::move(songs);
        save(library.get(), group.get());
    }
    auto page = server.get();
    dropFromPage(page, id.text());
    server = std::move(page);
}

// Overwrites the library's song with the page's copy, so edits made here are lost. Does nothing
// unless both places have the song.
void WorshipSongStore::useSongPageVersion(const Uuid& id) {
    const auto page = serverSong(id);
    if (!page) return;
    auto songs = library.get();
    LibrarySong* here = find(id, songs);
    if (!here) return;
    LibrarySong fresh = fromPage(*page);
    // Taken after the page's fields are copied, so it describes the page's version. put() leaves
    // it alone, which lets a later edit show as a change.
    fresh.synced = fresh.fingerprint();
    *here = fresh;
    library = std::move(songs);
    save(library.get(), group.get());
    auto unsettled = conflicts.get();
    unsettled.erase(id);
    conflicts = std::move(unsettled);
    log("Worship song back to the song page's version: " + fresh.title);
}

void WorshipSongStore::use(WorshipPlan plan, const std::optional<ChurchService>& service, WorshipController& controller,
                           bool log) {
    // Replaces any source the plan came with, so a plan used without a service ends up with none.
    plan.source = service ? std::optional<std::string>(kPlanSource + service->id) : std::nullopt;
    controller.setPlan(plan);
    storage_.savePlan(plan, group.get());
    if (log) {
        std::size_t lines = 0;
        // Counts lines as sung, with repeats: a chorus of two slides named three times in the
        // order adds six.
        for (const auto& song : plan.songs) lines += song.lines().size();
        // Needs this-> because the bool parameter hides the method of the same name.
        this->log("Worship plan: " + plan.date + ", " + std::to_string(plan.songs.size()) + " songs, " +
                  std::to_string(lines) + " lines" +
                  (service ? " (from the song page)" : " (built on this computer)"));
    }
    problem = std::nullopt;
}

// Rethrows the stored exception so that the handlers can sort it by type; error must therefore
// hold an exception. Status 403, status 400 and being signed out have their own texts. Others,
// such as status 500, drop out of the try block to the general text at the end.
std::string WorshipSongStore::message(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const ApiClient::Failure& failure) {
        if (failure.kind() == ApiClient::Failure::Kind::http && failure.status() == 403) {
            return "The song page does not take songs for this group from this computer.";
        }
        if (failure.kind() == ApiClient::Failure::Kind::http && failure.status() == 400) {
            // The server's own words are preferred for a refused song, with a fixed text when it
            // sent none.
            return failure.message().empty() ? "The song page refused this song." : failure.message();
        }
        if (failure.kind() == ApiClient::Failure::Kind::signedOut) return "Sign in to share songs.";
    } catch (...) {}
    return "Could not reach the server: " + errorText(error);
}

// The wording follows the count: 1 gives "1 song" and "it", while 3 gives "3 songs" and "them".
std::string WorshipSongStore::removalQuestion(std::size_t count) {
    const bool one = count == 1;
    return "The song page no longer has " + std::to_string(count) + (one ? " song" : " songs") +
           " this computer has. Remove " + (one ? "it" : "them") + " from this computer?";
}

bool WorshipSongStore::youtubeOK(std::string_view link) {
    while (!link.empty() && (link.front() == ' ' || link.front() == '\t')) link.remove_prefix(1);
    while (!link.empty() && (link.back() == ' ' || link.back() == '\t')) link.remove_suffix(1);
    // A blank link is accepted, so a song can go without one.
    if (link.empty()) return true;
    // The reader lower-cases the scheme; only the lower-case spelling is taken.
    if (!link.starts_with("https:")) return false;
    const auto address = WebAddress::parse(link);
    if (!address || address->scheme != "https" || address->host.empty()) return false;
    std::string_view host = address->host;
    // Each prefix is removed at most once, in this order: "music.youtube.com" becomes
    // "youtube.com".
    for (std::string_view prefix : {"www.", "m.", "music."}) {
        if (host.starts_with(prefix)) host.remove_prefix(prefix.size());
    }
    // The rest must match exactly, so a longer host that merely ends in "youtube.com" is refused.
    return host == "youtube.com" || host == "youtu.be";
}

}  // namespace cantavo
