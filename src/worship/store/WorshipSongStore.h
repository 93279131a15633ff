#pragma once
// The song store of a church group: the library on this computer, its sync with the church's
// song page (fetch, merge, upload, the removal question), sharing single songs and handing a plan
// to worship control. One store lives from launch to quit, on the main executor only; every
// observable field tells its observers when it takes a different value.
#include <cstddef>
#include <exception>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/Signal.h"
#include "core/Task.h"
#include "core/Time.h"
#include "core/Uuid.h"
#include "service/ApiClient.h"
#include "service/SongUpload.h"
#include "worship/songs/LibrarySong.h"
#include "worship/songs/SharedSong.h"
#include "worship/songs/WorshipLibrary.h"
#include "worship/songs/WorshipPlan.h"

namespace cantavo {

class MainExecutor;
class SessionLog;
class WorshipController;

class WorshipSongStore {
public:
    // Whose library is current: the signed-in church account and the group folder.
    struct Identity {
        std::optional<std::string> account;
        std::optional<std::string> group;
        bool operator==(const Identity&) const = default;
    };
    using Sleep = SongUpload::Sleep;
    using IdentitySource = std::function<Identity()>;

    static constexpr const char* kSyncing = "Syncing with your church's song page…";
    static constexpr const char* kSignIn = "Sign in to sync your church's songs.";
    static constexpr const char* kPlanSource = "church-service:";

    // The library stays empty until reload() or groupChanged(). `sleep` defaults to the executor's
    // clock; `identity` to no account and no group.
    WorshipSongStore(MainExecutor& executor, ApiClient api, WorshipLibrary::Storage storage, SessionLog& log);
    WorshipSongStore(const WorshipSongStore&) = delete;
    WorshipSongStore& operator=(const WorshipSongStore&) = delete;

    Property<std::vector<LibrarySong>> library;
    Property<std::vector<SharedSong>> server;
    Property<std::vector<ChurchService>> services;  // ordered by date
    Property<std::optional<Date>> lastSync;
    Property<std::set<Uuid>> conflicts;
    Property<std::vector<Uuid>> askedRemoval;
    Property<std::optional<std::string>> removalNote;
    Property<std::set<Uuid>> removedBySync;
    Property<std::optional<std::string>> busy;
    Property<std::optional<std::string>> problem;
    Property<std::optional<SongUpload::Progress>> uploading;
    Property<std::optional<std::string>> group;

    // Replaceable, so that callers and tests give their own client, files, clock and identity;
    // setting one always tells `replaced`.
    const ApiClient& api() const { return api_; }
    const WorshipLibrary::Storage& storage() const { return storage_; }
    const Sleep& sleep() const { return sleep_; }
    const IdentitySource& identity() const { return identity_; }
    void setApi(ApiClient api);
    void setStorage(WorshipLibrary::Storage storage);
    void setSleep(Sleep sleep);
    void setIdentity(IdentitySource identity);
    Signal<> replaced;

    // The task startSync() made, kept after it ended; Stop cancels it.
    const TaskHandle<void>& syncTask() const { return syncTask_; }

    // ---- Library and group
    void reload();
    // Switches to the now-active group (its library, and its plan while worship is off), then runs
    // a download-only sync.
    Task<void> groupChanged(WorshipController& controller);
    // Reloads when the loaded group's folder got a new name.
    void groupRenamed(const std::optional<std::string>& from);
    // Adds the song, or changes the texts of the song with its id (its page state stays).
    void put(const LibrarySong& song);
    void remove(const Uuid& id);
    std::optional<LibrarySong> song(const std::optional<Uuid>& id) const;
    std::optional<SharedSong> serverSong(const std::optional<Uuid>& id) const;

    // ---- Song page sync
    Task<void> sync(WorshipController& controller, bool upload);
    // Starts an uploading sync unless one runs for any group.
    void startSync(WorshipController& controller);
    void removeAsked();
    void keepAsked();
    // Marks a song that reached the page (here or by another upload) and updates its page copy.
    void shared(const LibrarySong& song, const std::optional<std::string>& group);

    // ---- Single songs and plans
    // None on success or for an unknown id; else the text of the failure.
    Task<std::optional<std::string>> share(Uuid id);
    Task<std::optional<std::string>> unshare(Uuid id, bool duplicate);
    // Takes the song off the page before it is deleted here; throws the request's failure.
    Task<void> takeOff(Uuid id);
    void useSongPageVersion(const Uuid& id);
    void use(WorshipPlan plan, const std::optional<ChurchService>& service, WorshipController& controller, bool log);

    // ---- Texts and checks
    // The text a user reads for a failed song-page request.
    static std::string message(const std::exception_ptr& error);
    static std::string removalQuestion(std::size_t count);
    // Whether a video link may be saved: empty, or https on the video site's hosts.
    static bool youtubeOK(std::string_view link);
    // The calendar day of the date, "yyyy-MM-dd" in the local time zone, with ASCII digits: the
    // form the song page dates its services in.
    static std::string day(Date date);

private:
    struct Run {
        Uuid id;
        Identity identity;
    };
    bool live(const Uuid& run) const;
    void endRun(const Uuid& run);
    void fetchFailed(const Uuid& run, const std::exception_ptr& error);
    std::string refreshPlan(const std::vector<ChurchService>& services, WorshipController& controller);
    Task<void> upload(Uuid run, Identity id, ApiClient client, std::vector<Uuid> queue,
                      WorshipLibrary::Merged merged, std::string note);
    Task<SongUpload::Step> sendOne(Uuid run, std::optional<std::string> group, ApiClient client, Uuid songId);
    std::string summary(const WorshipLibrary::Merged& merged, int uploaded, bool downloadOnly, int waits, bool stopped,
                        const std::exception_ptr& endedBy, const std::string& note) const;
    void save(const std::vector<LibrarySong>& songs, const std::optional<std::string>& group);
    void log(const std::string& line);
    LibrarySong* find(const Uuid& id, std::vector<LibrarySong>& songs);

    MainExecutor& executor_;
    SessionLog& log_;
    ApiClient api_;
    WorshipLibrary::Storage storage_;
    Sleep sleep_;
    IdentitySource identity_;
    std::optional<Run> running_;
    std::set<std::optional<std::string>> unsaved_;  // groups whose last library save failed
    TaskHandle<void> syncTask_;
};

// Which lyric languages a song text has: lines with Hangul syllables count for Korean, other
// lines with an ASCII letter for English; section labels and lines opening with "(" for neither.
struct SongLanguages {
    bool korean = false;
    bool english = false;
    bool operator==(const SongLanguages&) const = default;
};
SongLanguages songLanguages(std::string_view text);

}  // namespace cantavo
