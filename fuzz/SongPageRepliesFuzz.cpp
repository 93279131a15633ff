// What the church's song page answers: the song list, the planned services and a found song, the
// whole input read as each. Every reader answers or refuses with its own error; a service becomes
// a plan; and the song list merged into a library a second time adds, updates and removes nothing.
#include <unordered_set>

#include <nlohmann/json.hpp>

#include "FuzzTarget.h"
#include "core/JsonReader.h"
#include "worship/songs/SongPage.h"
#include "worship/songs/WorshipLibrary.h"

using namespace cantavo;

namespace {

template <class Read>
void refusedOrRead(Read&& read, const char* what) {
    try {
        read();
    } catch (const ApiClient::UnreadableReply&) {
    } catch (const std::exception& other) {
        fuzz::broken(std::string(what) + " failed with another error: " + other.what());
    }
}

// Page songs of one id replace each other at every merge; only a page of distinct ids settles.
bool distinctIds(const std::vector<SharedSong>& page) {
    std::unordered_set<Uuid> ids;
    for (const SharedSong& song : page) {
        if (const auto id = Uuid::parse(song.id); id && !ids.insert(*id).second) return false;
    }
    return true;
}

void checkSongs(const std::vector<SharedSong>& page) {
    if (!distinctIds(page)) return;
    std::vector<LibrarySong> library;
    const WorshipLibrary::Removal removal;
    WorshipLibrary::merge(page, library, removal);
    if (library.size() > page.size()) fuzz::broken("more library songs than page songs");
    const std::vector<LibrarySong> first = library;
    const auto again = WorshipLibrary::merge(page, library, removal);
    if (again.added != 0 || again.updated != 0 || again.removed != 0 || !again.asked.empty() ||
        !again.conflicts.empty())
        fuzz::broken("a second merge of the same page that changed the library");
    if (library != first) fuzz::broken("a second merge of the same page that changed a song");
    for (const LibrarySong& song : library) {
        if (song.syncState() != LibrarySong::SyncState::inSync) fuzz::broken("a merged page song out of sync");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const nlohmann::json reply = readJson(fuzz::bytesOf(data, size));
    if (reply.is_discarded()) return 0;
    refusedOrRead([&] { checkSongs(SongPage::readSongList(reply)); }, "the song list");
    refusedOrRead(
        [&] {
            for (const ChurchService& service : SongPage::readServices(reply)) {
                const WorshipPlan plan = service.plan();
                if (plan.songs.size() != service.songs.size()) fuzz::broken("a plan with other songs than its service");
            }
        },
        "the services");
    refusedOrRead([&] { SongPage::readFound(reply); }, "the found song");
    return 0;
}
