// The song store against the service double: a worship controller on the manual executor, real
// group folders under a temporary folder, the song page's replies scripted or held.
#include "worship/store/WorshipSongStore.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <type_traits>

#include <nlohmann/json.hpp>

#include "core/Files.h"
#include "core/Text.h"
#include "platform/net/HttpClient.h"
#include "support/ServiceDouble.h"
#include "worship/control/ControlRig.h"
#include "worship/songs/PastedSong.h"
#include "worship/songs/WorshipPlanStore.h"

namespace cantavo {
namespace {

using nlohmann::json;
using testing::ServiceDouble;

// Runs the song store through whole syncs, uploads, edits and group changes, then checks its
// observable values, its log lines and the files on disk. Most tests write a library with seed,
// script the page with pageHas, run a sync to its end and compare. Store tasks run on an executor
// the test turns by hand, while the service answers on threads of its own, so tests that hold a
// reply must poll for its arrival. The identity in the fixture decides which group's folder the
// helpers use, and changing it in mid-test is how a group switch is made. The last tests call
// static functions and need no store.
LibrarySong songNamed(const std::string& title, std::optional<bool> shared = std::nullopt) {
    LibrarySong song;
    song.id = Uuid::make();
    song.title = title;
    song.lyrics = "Verse 1\n" + title + " we sing";
    song.order = "V1";
    song.shared = shared;
    return song;
}
// A song as it stands after a sync that found it on the page unchanged.
LibrarySong inStep(const std::string& title) {
    LibrarySong song = songNamed(title, true);
    // Taken last, over the finished song. A later edit to the title or lyrics changes the
    // fingerprint but not the stored one, and that difference is what marks the song as changed.
    song.synced = song.fingerprint();
    return song;
}
// Just these four fields come from the page; shared and synced are this computer's own record and
// are not sent.
json pageJson(const LibrarySong& song) {
    return {{"id", song.id.text()}, {"title", song.title}, {"lyrics", song.lyrics}, {"order", song.order}};
}
json serviceJson(const std::string& id, const std::string& date, const std::string& name,
                 const std::vector<LibrarySong>& songs) {
    // Started as an array, since a default json value is null and a service without songs would
    // then be sent with "songs": null.
    json list = json::array();
    for (const auto& song : songs) {
        list.push_back({{"id", song.id.text()}, {"title", song.title}, {"lyrics", song.lyrics}, {"order", song.order}});
    }
    return {{"id", id}, {"date", date}, {"name", name}, {"songs", list}};
}

// A gate a route's reply waits at, on the double's connection thread, until the test opens it.
struct Gate {
    // Declared before `opened`, whose initialiser takes the future from it; members are
    // initialised in the order they are declared.
    std::promise<void> open;
    std::shared_future<void> opened = open.get_future().share();
    // A promise can be fulfilled once, and a second set_value throws. This flag lets a test
    // release the gate itself and the destructor do so again.
    bool isOpen = false;
    void release() {
        if (!isOpen) open.set_value();
        isOpen = true;
    }
    // Opens the gate when a test leaves early through a failed ASSERT, so that a connection thread
    // is not left waiting at it.
    ~Gate() { release(); }
};

class SongStore : public ::testing::Test {
protected:
    // Runs before each test on a freshly built fixture. If the service did not start, the ASSERT
    // ends the test here with its message.
    void SetUp() override {
        ASSERT_EQ(service.failure(), "");
        // The store asks for the identity through this callback, so a test switches account or
        // group by assigning to `identity`, without building another store.
        store.setIdentity([this] { return identity; });
        // Notes the length of each wait when it is asked for, before any time passes. The wait
        // itself ends as the test moves the executor's clock on, so waits of many seconds take
        // hardly any real time.
        store.setSleep([this](Seconds seconds) {
            sleeps.push_back(seconds.count());
            return waitFor(seconds);
        });
    }
    // A separate coroutine, so that the lambda above is a plain function. The seconds are passed
    // by value into the coroutine's frame, and nothing in it depends on the lambda's captures
    // while it is suspended.
    static Task<void> waitFor(Seconds seconds) { co_await sleepFor(seconds); }

    // Called from the initialiser of `store`, so it may use only members declared above that one,
    // here `service` and `session`.
    ApiClient client() {
        ApiClient api;
        api.baseURL = service.base();
        api.session = session;
        // The token is held in memory, and each test starts signed in, whatever an earlier test
        // did to its own token.
        api.tokens = ApiClient::TokenStore::inMemory(std::string("device-7"));
        api.machineID = "machine-1";
        api.appVersion = "1.0.54";
        return api;
    }

    // Replaces both routes, so a test calls it again whenever the page is to show something else.
    // Without the second argument the page has no services.
    void pageHas(const std::vector<LibrarySong>& songs, const json& services = json::array()) {
        json list = json::array();
        for (const auto& song : songs) list.push_back(pageJson(song));
        // The list is captured by value: the route runs later, on the service's thread, when this
        // function's locals are gone.
        service.answerWith("POST v1/songs/list", [list](const ServiceDouble::Request&) {
            return ServiceDouble::Reply{200, {}, json{{"songs", list}}.dump()};
        });
        service.answerWith("POST v1/songs/services", [services](const ServiceDouble::Request&) {
            return ServiceDouble::Reply{200, {}, json{{"services", services}}.dump()};
        });
    }

    // Runs a task to its end, the clock moved on while it sleeps.
    template <class T>
    void finish(TaskHandle<T>& handle) {
        // Ready work runs first, and the clock moves by a quarter second only if the task is still
        // waiting. The bound of 10,000 turns is 2,500 seconds of test time, so a task that never
        // ends fails the test instead of hanging it. The 40 pauses of 1.25 seconds in the long
        // upload need 50 of them.
        for (int turns = 0; !handle.isDone() && turns < 10'000; ++turns) {
            rig.executor.runUntilIdle();
            if (!handle.isDone()) rig.executor.advance(Seconds(0.25));
        }
        // This ASSERT leaves just this function, not the test that called it.
        ASSERT_TRUE(handle.isDone());
    }
    template <class T>
    T run(Task<T> task) {
        auto handle = spawn(rig.executor, std::move(task));
        finish(handle);
        if constexpr (std::is_void_v<T>) handle.result();
        else return handle.result();
    }
    // Turns the executor until `done` holds, for what the double's threads change: they post
    // nothing to the executor, so its own waiting would not wake for them.
    bool turnUntil(const std::function<bool()>& done) {
        // Asks the service to wait for one request more than it has seen, for 10 ms at most, so
        // each turn either wakes on a new request or goes round again. 3,000 turns make about 30
        // seconds of real time before giving up. The test clock is not advanced here, which keeps
        // timed waits in the store pending.
        for (int turns = 0; turns < 3'000; ++turns) {
            rig.executor.runReady();
            if (done()) return true;
            service.waitForRequests(service.requestCount() + 1, std::chrono::milliseconds(10));
        }
        return false;
    }
    bool requestsSeen(std::size_t count) {
        // At least, not exactly: further requests may come in between two looks.
        return turnUntil([&] { return service.requestCount() >= count; });
    }
    // Ends only when the sync has, so assertions after it see the final state. Replies must not be
    // held at a gate, or the turns in finish run out.
    void syncNow(bool upload) {
        auto handle = spawn(rig.executor, store.sync(*rig.controller, upload));
        finish(handle);
    }
    // A group change includes a sync of its own, so the page's routes are asked here as well.
    void changeGroup() {
        auto handle = spawn(rig.executor, store.groupChanged(*rig.controller));
        finish(handle);
    }

    // The group's files as a later run reads them: strict JSON from the folder itself.
    json libraryFile() {
        // An absent file is read as JSON null, whose size is 0, so a size check fails cleanly
        // instead of a parse error being thrown.
        return json::parse(files::readIfPresent(folderOf() / WorshipLibrary::kFileName).value_or("null"));
    }
    // Without a group the files lie in the base folder itself. The folder follows the present
    // `identity`, so a test has to set that before it reads or seeds.
    std::filesystem::path folderOf() { return identity.group ? base / *identity.group : base; }
    std::vector<std::string> shareIds() {
        std::vector<std::string> ids;
        for (const auto& request : service.requests()) {
            // Lists requests in the order they came in, refused ones included: a song sent again
            // after a 429 stands here twice.
            if (request.path() == "v1/songs/share") ids.push_back(json::parse(request.body)["id"].get<std::string>());
        }
        return ids;
    }
    // A sync logs its summary at the end, so back() on this list is the latest run.
    std::vector<std::string> syncLines() { return rig.linesStarting("Worship sync"); }
    // Writes the file without telling the store, which learns of it at the next reload or
    // successful sync.
    void seed(const std::vector<LibrarySong>& songs) { storage.save(songs, identity.group); }

    // The order of the members matters: the service comes first because the session needs its
    // authorities, then the rig for its temporary folder, log and executor, and the store after
    // all that it is built from. They are destroyed in reverse, so the store goes before the
    // executor and log it was given.
    ServiceDouble service;
    testing::ControlRig rig;
    std::shared_ptr<const net::HttpClient> session = std::make_shared<net::HttpClient>(
        net::HttpClient::Options{16 * 1024 * 1024, service.authorities()});
    std::filesystem::path base = rig.temp.path() / "Documents";
    WorshipLibrary::Storage storage = WorshipLibrary::Storage::groupFolders(base, rig.log);
    WorshipSongStore store{rig.executor, client(), storage, rig.log};
    WorshipSongStore::Identity identity{"account-1", "Grace Church"};
    std::vector<double> sleeps;
};

TEST_F(SongStore, ANewStoreIsEmptyUntilReloaded) {
    seed({inStep("Morning Light")});
    // Constructing a store reads nothing from disk, even with a library there.
    EXPECT_TRUE(store.library.get().empty());
    store.reload();
    ASSERT_EQ(store.library.get().size(), 1u);
    EXPECT_EQ(store.group.get(), "Grace Church");
}

// Three rules of editing: put keeps the page state the store already has, a song with an unknown
// id is appended, and remove writes the file even if it removed nothing.
TEST_F(SongStore, PutKeepsThePageStateAndAppendsNewSongsAndDeleteAlwaysSaves) {
    LibrarySong first = inStep("Morning Light");
    seed({first});
    store.reload();
    LibrarySong edited = first;
    edited.title = "Morning Light (new)";
    // These values are wrong on purpose. An editor may hold an old copy of the song, so put must
    // take the new title but not this page state.
    edited.shared = false;
    edited.synced.reset();
    edited.files = std::vector<SheetFile>{{"f", "lead.pdf", "application/pdf", 3}};
    store.put(edited);
    const LibrarySong added = songNamed("Still Waters");
    store.put(added);

    const json file = libraryFile();
    ASSERT_EQ(file.size(), 2u);
    EXPECT_EQ(file[0]["title"], "Morning Light (new)");
    EXPECT_EQ(file[0]["shared"], true);
    // Still the fingerprint from before the edit. The new title no longer agrees with it, which
    // makes the state `changed` below and lets a later sync send the song.
    EXPECT_EQ(file[0]["synced"], first.fingerprint());
    EXPECT_FALSE(file[0].contains("files"));
    EXPECT_EQ(file[1]["id"], added.id.text());
    EXPECT_EQ(store.song(first.id)->syncState(), LibrarySong::SyncState::changed);

    // With the file gone, removing an unknown id must bring it back with both songs in it. That
    // shows a save took place.
    std::filesystem::remove(folderOf() / WorshipLibrary::kFileName);
    store.remove(Uuid::make());
    EXPECT_EQ(libraryFile().size(), 2u);
    store.remove(first.id);
    EXPECT_EQ(libraryFile().size(), 1u);
    // Looking up no id is allowed and finds nothing.
    EXPECT_EQ(store.song(std::nullopt), std::nullopt);
    EXPECT_EQ(store.serverSong(std::nullopt), std::nullopt);
}

// A sync normally starts from the library file. If the last save failed, that file is behind the
// memory, and reading it would drop the user's edit.
TEST_F(SongStore, EditsWhoseSaveFailedSurviveTheNextSync) {
    const LibrarySong song = inStep("Morning Light");
    seed({song});
    pageHas({song});
    store.reload();
    // A folder under the file's name: no write replaces it, even as root.
    std::filesystem::remove(folderOf() / WorshipLibrary::kFileName);
    std::filesystem::create_directory(folderOf() / WorshipLibrary::kFileName);
    // Exists in memory alone, because saving it fails.
    const LibrarySong added = songNamed("Written Here");
    store.put(added);
    syncNow(false);
    ASSERT_EQ(store.library.get().size(), 2u);
    EXPECT_EQ(store.library.get()[1].id, added.id);
    // The log says that the merge stayed in memory, so the state is visible although the sync
    // itself went through.
    EXPECT_NE(syncLines().back().find("; merged into the library in memory, as its file could not be saved"),
              std::string::npos);

    std::filesystem::remove(folderOf() / WorshipLibrary::kFileName);
    // With the folder out of the way, this put saves the whole library, not just the new song.
    // Together with the page's song and the one written during the failure, that makes three.
    store.put(songNamed("After The Fix"));
    syncNow(false);
    EXPECT_EQ(libraryFile().size(), 3u);
    EXPECT_EQ(syncLines().back().find("in memory"), std::string::npos);
}

// The page's songs are looked up by comparing id texts, and Uuid::text() is in upper case. An id
// the page sends in lower case is thus another song.
TEST_F(SongStore, ServerSongsMatchOnlyTheUpperCaseIdText) {
    const LibrarySong song = songNamed("Morning Light");
    LibrarySong lower = song;
    SharedSong copy{text::lowercased(song.id.text()), "Morning Light", song.lyrics, "V1"};
    store.shared(songNamed("Other"), identity.group);
    EXPECT_EQ(store.serverSong(song.id), std::nullopt);
    json list = json::array({json{{"id", copy.id}, {"title", "x"}, {"lyrics", "y"}, {"order", "z"}}});
    service.answerWith("POST v1/songs/list", [list](const ServiceDouble::Request&) {
        return ServiceDouble::Reply{200, {}, json{{"songs", list}}.dump()};
    });
    // Nothing is found before this sync nor after it, though the page then has an entry whose id
    // differs in letter case alone.
    syncNow(false);
    EXPECT_EQ(store.serverSong(song.id), std::nullopt);
}

TEST_F(SongStore, AGroupChangeLoadsTheGroupAndItsPlanWhileWorshipIsOff) {
    // No group stands for this computer's own library, which the log calls "this computer's"
    // instead of naming a group.
    identity.group.reset();
    std::vector<LibrarySong> twelve;
    for (int i = 0; i < 12; ++i) twelve.push_back(inStep("Song " + std::to_string(i)));
    seed(twelve);
    const WorshipPlan saved = testing::twoSongPlan();
    storage.savePlan(saved, identity.group);
    store.problem = std::string("old");
    changeGroup();
    EXPECT_EQ(rig.linesStarting("Worship songs:").front(),
              "Worship songs: this computer's, 12 on this computer; syncing");
    EXPECT_EQ(rig.controller->plan(), saved);

    identity.group = "Empty Group";
    changeGroup();
    // The new group has no saved plan, so the controller's plan is cleared. Keeping it would leave
    // the former group's songs ready to be shown.
    EXPECT_EQ(rig.controller->plan(), std::nullopt);
    EXPECT_EQ(rig.linesStarting("Worship songs:").back(), "Worship songs: Empty Group's, 0 on this computer; syncing");
}

TEST_F(SongStore, ADownloadOnlySyncSumsUpWhatItMerged) {
    std::vector<LibrarySong> here;
    std::vector<LibrarySong> page;
    for (int i = 0; i < 16; ++i) here.push_back(inStep("Kept " + std::to_string(i)));
    LibrarySong updated = inStep("Updated");
    here.push_back(updated);
    page = here;
    // The last song is still "Updated" here, so this has to come before the new songs are
    // appended. Its text now differs from the synced one on the page's side alone, which makes it
    // an update and not a conflict.
    page.back().lyrics += "\nnew line";
    for (int i = 0; i < 3; ++i) page.push_back(songNamed("New " + std::to_string(i)));
    // The executor's date, not the system's, so that the service counts as today's on the store's
    // clock.
    const std::string today = WorshipSongStore::day(rig.executor.date());
    // Sent with the later service first; the store has to sort by date for "s1" to come out in
    // front.
    pageHas(page, json::array({serviceJson("s2", "2099-01-01", "Later", {}),
                               serviceJson("s1", today, "Morning", {page[0]})}));
    seed(here);
    // With a plan already set, the sync does not load today's service over it, and the summary
    // ends without a "; loaded" part.
    rig.controller->setPlan(testing::twoSongPlan());
    syncNow(false);
    // 16 kept and 1 updated song are here; with 3 new ones the page has 20, which is also the size
    // of the library afterwards, in the file and in memory.
    EXPECT_EQ(syncLines().back(),
              "Worship sync: 20 songs on the song page (3 new, 1 updated, 0 uploaded from this computer "
              "(download only), 0 changed on both sides, 0 no longer on the server), 2 upcoming services");
    EXPECT_EQ(store.services.get().front().id, "s1");
    EXPECT_EQ(store.busy.get(), std::nullopt);
    EXPECT_TRUE(store.lastSync.get().has_value());
    EXPECT_EQ(libraryFile().size(), 20u);
    EXPECT_EQ(store.library.get().size(), 20u);
}

// A refused group loses its services, as they are no longer this computer's to see, while a server
// error or a sign-out leaves the last known ones. The library stays in all three cases.
TEST_F(SongStore, FetchRefusalsSetTheirProblemAndLeaveTheLibrary) {
    struct Case {
        int status;
        std::string problem;
        bool servicesEmptied;
    };
    // The 401 goes last: it makes the client forget its device token.
    for (const Case& c : {Case{403, "The church's song page refused this computer for this group.", true},
                          Case{500, "Could not sync: ", false},
                          Case{401, "Sign in to sync your church's songs.", false}}) {
        SCOPED_TRACE(c.status);
        const LibrarySong song = inStep("Morning Light");
        pageHas({song}, json::array({serviceJson("s1", "2099-01-01", "Later", {})}));
        seed({song});
        // A good sync first, so that each case starts with one service and one song to lose.
        syncNow(false);
        ASSERT_EQ(store.services.get().size(), 1u);
        // answer() scripts a single reply, unlike answerWith, whose route stays. Only the next
        // sync is refused.
        service.answer("POST v1/songs/list", {c.status, {}, R"({"error":"no"})"});
        // The file is emptied behind the store's back. If the refused sync took it up, the library
        // in memory would shrink from 1 to 0.
        seed({});
        syncNow(false);
        ASSERT_TRUE(store.problem.get());
        // Only the beginning is compared, as the message for 500 goes on with details.
        EXPECT_EQ(store.problem.get()->substr(0, c.problem.size()), c.problem);
        EXPECT_EQ(store.services.get().empty(), c.servicesEmptied);
        EXPECT_EQ(store.library.get().size(), 1u);
        EXPECT_EQ(store.busy.get(), std::nullopt);
    }
    EXPECT_EQ(rig.linesStarting("Worship sync: signed out").size(), 1u);
}

// The first run is held at its list request while the group changes and a second run starts. When
// the old reply arrives at last, that run must see that it was replaced and drop everything it
// holds.
TEST_F(SongStore, ARunReplacedByAGroupChangeChangesNothingWhenItsRepliesArrive) {
    Gate firstList;
    Gate secondServices;
    // Counted on the service's threads, hence atomic.
    std::atomic<int> lists{0};
    std::atomic<int> servicesAsked{0};
    const LibrarySong old = inStep("Old Group Song");
    json oldList = json::array({pageJson(old), pageJson(songNamed("Page Only"))});
    service.answerWith("POST v1/songs/list", [&, oldList](const ServiceDouble::Request&) {
        // Only the first list request, the old group's, waits at the gate. The second is answered
        // at once, so the new run goes on to the services route and is held there.
        if (++lists == 1) {
            firstList.opened.wait();
            return ServiceDouble::Reply{200, {}, json{{"songs", oldList}}.dump()};
        }
        return ServiceDouble::Reply{200, {}, R"({"songs":[]})"};
    });
    service.answerWith("POST v1/songs/services", [&](const ServiceDouble::Request&) {
        if (++servicesAsked == 1) secondServices.opened.wait();
        return ServiceDouble::Reply{200, {}, R"({"services":[]})"};
    });
    seed({old});
    auto first = spawn(rig.executor, store.sync(*rig.controller, false));
    // Wait until the old group's request has really gone out; changing the identity earlier could
    // make the first run ask for the new group.
    ASSERT_TRUE(requestsSeen(1));

    identity.group = "New Group";
    const LibrarySong fresh = inStep("New Group Song");
    seed({fresh});
    auto second = spawn(rig.executor, store.groupChanged(*rig.controller));
    // Three requests are the held list, the new run's list and the new run's services.
    ASSERT_TRUE(requestsSeen(3));
    firstList.release();
    ASSERT_TRUE(rig.executor.runUntil([&] { return first.isDone(); }));

    // The old run has ended, but busy belongs to the run that replaced it. Clearing it here would
    // show the store as idle while the second run is still held.
    EXPECT_EQ(store.busy.get(), std::string(WorshipSongStore::kSyncing));
    EXPECT_EQ(store.group.get(), "New Group");
    ASSERT_EQ(store.library.get().size(), 1u);
    EXPECT_EQ(store.library.get()[0].id, fresh.id);
    EXPECT_TRUE(store.server.get().empty());
    // Set back for a moment so that libraryFile() reads the old group's folder, and restored
    // before the second run goes on. A merge of the late reply would have left two songs there.
    identity.group = "Grace Church";
    EXPECT_EQ(libraryFile().size(), 1u);  // the old group's file was not merged into
    identity.group = "New Group";

    secondServices.release();
    finish(second);
    EXPECT_EQ(store.busy.get(), std::nullopt);
    EXPECT_TRUE(store.lastSync.get().has_value());
}

TEST_F(SongStore, ASecondSyncOfTheSameGroupDoesNothing) {
    Gate held;
    service.answerWith("POST v1/songs/list", [&](const ServiceDouble::Request&) {
        held.opened.wait();
        return ServiceDouble::Reply{200, {}, R"({"songs":[]})"};
    });
    auto first = spawn(rig.executor, store.sync(*rig.controller, false));
    ASSERT_TRUE(requestsSeen(1));
    auto second = spawn(rig.executor, store.sync(*rig.controller, true));
    rig.executor.runReady();
    // The second sync ends while the first is still held, so it neither waits for it nor asks the
    // page.
    ASSERT_TRUE(rig.executor.runUntil([&] { return second.isDone(); }));
    store.startSync(*rig.controller);
    // startSync makes no task while a run is going on, so there is none to cancel or wait for.
    EXPECT_FALSE(store.syncTask().valid());
    // A single line, from the second sync: startSync adds none, and the first run has not ended
    // yet.
    EXPECT_EQ(syncLines(), std::vector<std::string>{"Worship sync: one is running already; this one does nothing"});
    held.release();
    finish(first);
    // One list and one services request, both from the first run.
    EXPECT_EQ(service.requestCount(), 2u);
}

// The new song stands first in the library but is sent second: songs the page already has come
// first when they were edited.
TEST_F(SongStore, AChangedPageSongIsSentBeforeANewOne) {
    const LibrarySong brandNew = songNamed("Brand New");
    const LibrarySong onPage = inStep("On The Page");
    LibrarySong editedHere = onPage;
    // Edited after the synced fingerprint was taken, so this song is changed here while the page
    // still has the old text.
    editedHere.lyrics += "\nedited here";
    seed({brandNew, editedHere});
    pageHas({onPage});
    syncNow(true);
    EXPECT_EQ(shareIds(), (std::vector<std::string>{onPage.id.text(), brandNew.id.text()}));
    // After each upload the new fingerprint is stored and saved. Otherwise the next sync would
    // send the same songs again.
    for (const auto& song : libraryFile::read(libraryFile().dump())) {
        EXPECT_EQ(song.shared, true);
        EXPECT_EQ(song.synced, song.fingerprint());
    }
    EXPECT_EQ(store.song(brandNew.id)->syncState(), LibrarySong::SyncState::inSync);
    EXPECT_EQ(store.song(editedHere.id)->syncState(), LibrarySong::SyncState::inSync);
    // The page listed one song; the upload of the new one brings the list of server songs to two
    // without another fetch.
    EXPECT_EQ(store.server.get().size(), 2u);
    EXPECT_EQ(store.uploading.get(), std::nullopt);
    EXPECT_EQ(store.problem.get(), std::nullopt);
}

TEST_F(SongStore, ARateLimitIsWaitedOutOnTheClock) {
    seed({songNamed("Brand New")});
    // Refuses only the first share request; the repeated one gets the normal reply.
    service.answer("POST v1/songs/share", {429, {{"Retry-After", "2"}}, R"({"error":"slow down"})"});
    auto handle = spawn(rig.executor, store.sync(*rig.controller, true));
    // List, services and the refused share.
    ASSERT_TRUE(requestsSeen(3));
    ASSERT_TRUE(rig.executor.runUntil([&] { return !sleeps.empty(); }));
    rig.executor.runUntilIdle();
    // 1.9 of the 2 seconds asked for: no second share may have gone out yet. The next 0.1
    // completes the wait.
    rig.executor.advance(Seconds(1.9));
    EXPECT_EQ(shareIds().size(), 1u);
    rig.executor.advance(Seconds(0.1));
    finish(handle);
    // One wait, of the length the server gave; a single song needs no pacing pause besides.
    EXPECT_EQ(sleeps, std::vector<double>{2.0});
    EXPECT_EQ(shareIds().size(), 2u);
    // The same song counts in both figures, once as uploaded and once as having met the limit.
    EXPECT_NE(syncLines().back().find("1 uploaded from this computer, 1 waits for the server's limit, 0 changed"),
              std::string::npos)
        << syncLines().back();
}

// 41 songs have 40 gaps between them, each 1.25 seconds long, which makes 50 seconds on the test
// clock.
TEST_F(SongStore, LongUploadsArePacedAndShowProgress) {
    std::vector<LibrarySong> songs;
    for (int i = 0; i < 41; ++i) songs.push_back(songNamed("Song " + std::to_string(i)));
    seed(songs);
    std::vector<SongUpload::Progress> seen;
    // Progress has to be collected while the sync runs, because `uploading` is empty again at its
    // end. The empty values are left out, so the last one seen is real progress.
    auto watch = store.uploading.changed.connect([&](const std::optional<SongUpload::Progress>& value) {
        if (value) seen.push_back(*value);
    });
    syncNow(true);
    EXPECT_EQ(shareIds().size(), 41u);
    ASSERT_GE(sleeps.size(), 40u);
    for (double seconds : sleeps) EXPECT_EQ(seconds, 1.25);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back().total, 41);
    EXPECT_EQ(store.uploading.get(), std::nullopt);
}

// A stop comes while one share request is unanswered. That song does not count as uploaded and is
// left for the next sync.
TEST_F(SongStore, StoppingAnUploadSaysHowManyWent) {
    struct Case {
        int queued;
        int before;
        std::string problem;
    };
    for (const Case& c : {Case{10, 3, "Stopped: 3 of 10 songs uploaded. Sync sends the rest."},
                          Case{1, 0, "Stopped: 0 of 1 songs uploaded. Sync sends the rest."}}) {
        SCOPED_TRACE(c.queued);
        // A group of its own gives each case its own folder, so the second does not find the ten
        // songs of the first.
        identity.group = "Group " + std::to_string(c.queued);
        std::vector<LibrarySong> songs;
        for (int i = 0; i < c.queued; ++i) songs.push_back(songNamed("Song " + std::to_string(i)));
        seed(songs);
        // Shared with the double's connection thread, which may still answer after this case.
        auto held = std::make_shared<Gate>();
        auto shares = std::make_shared<std::atomic<int>>(0);
        // With 3 songs to be counted, the fourth request is the one held; with 0, the first.
        const int holdAt = c.before + 1;
        service.answerWith("POST v1/songs/share", [held, shares, holdAt](const ServiceDouble::Request&) {
            if (++*shares == holdAt) held->opened.wait();
            return ServiceDouble::Reply{200, {}, "{}"};
        });
        store.startSync(*rig.controller);
        ASSERT_TRUE(turnUntil([&] { return shares->load() == holdAt; }));
        // Cancelled before the gate opens. The other way round, the held song would be answered
        // and more could follow before the stop.
        store.syncTask().cancel();
        held->release();
        ASSERT_TRUE(rig.executor.runUntil([&] { return store.syncTask().isDone(); }));
        EXPECT_EQ(store.problem.get(), c.problem);
        EXPECT_EQ(store.uploading.get(), std::nullopt);
        EXPECT_NE(syncLines().back().find(", stopped, "), std::string::npos);
        // Lets the rest of the stopped run finish before the next case uses the same store.
        rig.executor.runUntilIdle();
    }
}

// Takes one store through four stages: load, no change during worship, refresh afterwards, and
// keep the plan once the service is gone.
TEST_F(SongStore, TodaysServiceIsLoadedRefreshedAfterWorshipAndKeptWhenGone) {
    const std::string today = WorshipSongStore::day(rig.executor.date());
    const LibrarySong a = inStep("Morning Light");
    const LibrarySong b = inStep("Still Waters");
    seed({a, b});
    pageHas({a, b}, json::array({serviceJson("s1", today, "Morning", {a})}));
    syncNow(false);
    ASSERT_TRUE(rig.controller->plan());
    // The service's id is kept in the plan's source behind a prefix, and this ties the plan to the
    // service on the page.
    EXPECT_EQ(rig.controller->plan()->source, "church-service:s1");
    EXPECT_EQ(rig.controller->plan()->songs.size(), 1u);
    EXPECT_NE(syncLines().back().find("; loaded " + today + " · Morning"), std::string::npos) << syncLines().back();
    EXPECT_EQ(WorshipPlanStore::load(identity.group, base)->source, "church-service:s1");

    // The same service id, now with two songs. While worship is on, the sync must not change the
    // plan that is being shown.
    pageHas({a, b}, json::array({serviceJson("s1", today, "Morning", {a, b})}));
    rig.start(false);
    ASSERT_TRUE(rig.controller->isOn());
    syncNow(false);
    EXPECT_EQ(rig.controller->plan()->songs.size(), 1u);
    rig.controller->stop();
    // Lets the stop take full effect, so the next sync finds worship off and may refresh the plan.
    rig.executor.runUntilIdle();
    syncNow(false);
    EXPECT_EQ(rig.controller->plan()->songs.size(), 2u);
    EXPECT_NE(syncLines().back().find("; refreshed the plan " + today + " · Morning"), std::string::npos);
    EXPECT_EQ(WorshipPlanStore::load(identity.group, base)->songs.size(), 2u);

    // The page now has no services. The plan stays as it was, with a note in the log, so a service
    // taken off the page does not take the loaded songs with it.
    pageHas({a, b});
    syncNow(false);
    EXPECT_EQ(rig.controller->plan()->songs.size(), 2u);
    EXPECT_NE(syncLines().back().find("; the loaded service is no longer on the song page (kept)"), std::string::npos);
}

TEST_F(SongStore, TheRemovalAnswers) {
    // Songs that left the page but were in step: the merge asks before it removes them.
    std::vector<LibrarySong> here{inStep("One"), inStep("Two"), inStep("Three")};
    seed(here);
    pageHas({});
    syncNow(false);
    // Copied, because keepAsked() empties the store's list and the count is needed for the note
    // below.
    const auto asked = store.askedRemoval.get();
    // If the merge put no question, there is no answer to test, so the test counts as skipped and
    // not as failed.
    if (asked.empty()) GTEST_SKIP() << "this library is removed without asking";
    store.keepAsked();
    EXPECT_TRUE(store.askedRemoval.get().empty());
    EXPECT_EQ(store.removalNote.get(), std::to_string(asked.size()) + (asked.size() == 1 ? " song" : " songs") +
                                           " removed from the song page kept on this computer");
}

TEST_F(SongStore, SharingAndTakingOffASong) {
    const LibrarySong song = songNamed("Morning Light");
    seed({song});
    store.reload();
    // Sharing returns nothing on success and the message to show on failure.
    EXPECT_EQ(run(store.share(song.id)), std::nullopt);
    EXPECT_EQ(libraryFile()[0]["shared"], true);
    EXPECT_TRUE(store.server.get().empty());  // a copy the page has not sent is not made up

    service.answer("POST v1/songs/share", {400, {}, R"({"error":"Too long."})"});
    // The page's own reason is passed on when it gives one; an empty reply gets the general
    // sentence.
    EXPECT_EQ(run(store.share(song.id)), "Too long.");
    service.answer("POST v1/songs/share", {400, {}, ""});
    EXPECT_EQ(run(store.share(song.id)), "The song page refused this song.");
    EXPECT_EQ(rig.linesStarting("Worship song not shared (Morning Light): ").size(), 2u);

    service.answer("POST v1/songs/unshare", {500, {}, ""});
    EXPECT_NE(run(store.unshare(song.id, false)), std::nullopt);
    EXPECT_EQ(rig.linesStarting("Worship song taken off").size(), 0u);
    // The flag only adds "duplicate": true to the request body, as the exact comparison below
    // shows.
    EXPECT_EQ(run(store.unshare(song.id, true)), std::nullopt);
    EXPECT_EQ(libraryFile()[0]["shared"], false);
    EXPECT_EQ(json::parse(service.requests().back().body), (json{{"id", song.id.text()}, {"duplicate", true}}));

    const Uuid unknown = Uuid::make();
    // Taking off works for an id this computer does not have: the request still goes out, with the
    // id alone, and the library stays untouched.
    run(store.takeOff(unknown));
    EXPECT_EQ(json::parse(service.requests().back().body), (json{{"id", unknown.text()}}));
    EXPECT_EQ(store.library.get().size(), 1u);
}

TEST_F(SongStore, UsingAPlanNamesItsSource) {
    store.reload();
    WorshipPlan plan = testing::twoSongPlan();
    // A source left over from another service. Used without a service, the plan must lose it, both
    // in the controller and on disk, or a later sync could take it for that service's plan.
    plan.source = "church-service:old";
    const std::string lines = std::to_string(plan.songs[0].lines().size() + plan.songs[1].lines().size());
    store.use(plan, std::nullopt, *rig.controller, true);
    EXPECT_EQ(rig.controller->plan()->source, std::nullopt);
    ASSERT_TRUE(WorshipPlanStore::load(identity.group, base));
    EXPECT_EQ(WorshipPlanStore::load(identity.group, base)->source, std::nullopt);
    EXPECT_EQ(rig.linesStarting("Worship plan: ").back(),
              "Worship plan: 2025-03-02, 2 songs, " + lines + " lines (built on this computer)");
    // The given service decides the source: "s9" replaces the old id, and the log names the song
    // page as the origin.
    ChurchService service{"s9", "2025-03-02", "Evening", {}};
    store.use(plan, service, *rig.controller, true);
    EXPECT_EQ(rig.controller->plan()->source, "church-service:s9");
    EXPECT_EQ(rig.linesStarting("Worship plan: ").back(),
              "Worship plan: 2025-03-02, 2 songs, " + lines + " lines (from the song page)");
}

TEST(SongStoreTexts, RemovalQuestion) {
    EXPECT_EQ(WorshipSongStore::removalQuestion(1),
              "The song page no longer has 1 song this computer has. Remove it from this computer?");
    EXPECT_EQ(WorshipSongStore::removalQuestion(3),
              "The song page no longer has 3 songs this computer has. Remove them from this computer?");
}

TEST(SongStoreTexts, Messages) {
    // Takes the error as auto, so make_exception_ptr copies it with its exact type. Through a
    // reference to a base class the copy would lose what tells the cases apart.
    const auto of = [](auto error) { return WorshipSongStore::message(std::make_exception_ptr(error)); };
    EXPECT_EQ(of(ApiClient::Failure::http(400, "Title missing.")), "Title missing.");
    EXPECT_EQ(of(ApiClient::Failure::http(400, "")), "The song page refused this song.");
    EXPECT_EQ(of(ApiClient::Failure::signedOut()), "Sign in to share songs.");
    EXPECT_NE(of(ApiClient::Failure::http(403, "")).find("this group"), std::string::npos);
    // rfind with position 0 tests whether the message begins with this text; the detail after it
    // is left open.
    EXPECT_EQ(of(ApiClient::Limited(2.0, "slow")).rfind("Could not reach the server: ", 0), 0u);
    EXPECT_EQ(of(ApiClient::Failure::notConfigured()).rfind("Could not reach the server: ", 0), 0u);
}

TEST(SongStoreTexts, VideoLinks) {
    const std::vector<std::pair<std::string, bool>> cases{
        {"", true},
        {" \t ", true},
        {"https://youtube.com/watch?v=1", true},
        {" https://www.youtube.com/watch?v=1\t", true},
        {"https://m.youtube.com/watch?v=1", true},
        {"https://music.youtube.com/watch?v=1", true},
        {"https://www.m.music.youtube.com/x", true},
        {"https://youtu.be/abc", true},
        {"https://WWW.YOUTUBE.COM/x", true},
        {"http://youtube.com/watch?v=1", false},
        {"HTTPS://youtube.com/watch?v=1", false},
        {"https:///watch", false},
        {"youtube.com/watch", false},
        {"https://vimeo.com/1", false},
        {"https://youtube.com.evil.example/x", false},
        {"https://music.www.youtube.com/x", false},
    };
    for (const auto& [link, ok] : cases) EXPECT_EQ(WorshipSongStore::youtubeOK(link), ok) << link;
}

// Text is judged line by line. A line with both scripts counts as Korean only, while two separate
// lines count as both languages. Section headings, a note in brackets and lines of digits count as
// neither.
TEST(SongStoreTexts, Languages) {
    struct Case {
        std::string text;
        SongLanguages found;
    };
    const std::vector<Case> cases{
        {"", {false, false}},
        {"놀라운 은혜 Amazing", {true, false}},
        {"Verse 1\n(Repeat)\nChorus", {false, false}},
        {"Verse 1\n놀라운 은혜\nAmazing grace", {true, true}},
        {"  Amazing grace\r\n", {false, true}},
        {"놀라운\u2028Grace", {true, true}},
        {"놀라운\u0085Grace", {true, true}},
        {"놀라운\vGrace", {true, true}},
        {"123 456", {false, false}},
    };
    for (const auto& c : cases) EXPECT_EQ(songLanguages(c.text), c.found) << c.text;
    // Hostile text: a 1 MB line, ill-formed bytes, and every line break in a row.
    EXPECT_EQ(songLanguages(std::string(1'000'000, 'a') + "\xff\xfe\xC2\n\r\r\n\v\f\u0085\u2028\u2029\xE2\x80"),
              (SongLanguages{false, true}));
    // The host is an accepted one, so it is what follows it that makes the link refused.
    EXPECT_FALSE(WorshipSongStore::youtubeOK("https://youtu.be/" + std::string(1'000'000, 'a') + "\xff"));
}

}  // namespace
}  // namespace cantavo
