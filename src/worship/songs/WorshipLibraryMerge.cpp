// The song page folded into the library. Songs pair by id; whether a side changed is told by the
// fingerprint the library song kept from the last agreement. Ids are compared as UUIDs: the page
// hands back the ids clients sent, in upper case, and one in lower case is the same song (taking it
// for another would append a copy at every merge); an id that is no UUID pairs with nothing.
#include <memory>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "core/Text.h"
#include "worship/songs/PastedSong.h"
#include "worship/songs/WorshipLibrary.h"

namespace cantavo::WorshipLibrary {
namespace {

// More songs than this leaving at once, with fewer than twice as many tracked, looks like a page
// cut short rather than songs taken off: the operator decides.
constexpr std::size_t kRemovalsWithoutAsking = 20;

struct PageSong {
    Uuid id;
    const SharedSong* song;
};

std::vector<PageSong> readablePage(const std::vector<SharedSong>& page) {
    std::vector<PageSong> out;
    out.reserve(page.size());
    for (const SharedSong& song : page) {
        if (const auto id = Uuid::parse(song.id)) out.push_back({*id, &song});
    }
    return out;
}

// The page song's fingerprint, as its library form would have it.
std::string fingerprintOf(const SharedSong& song) {
    LibrarySong texts;
    texts.title = song.title;
    texts.lyrics = song.lyrics;
    texts.order = song.order;
    texts.youtube = song.youtube;
    return texts.fingerprint();
}

LibrarySong libraryForm(const PageSong& page, std::string fingerprint) {
    LibrarySong song;
    song.id = page.id;
    song.title = page.song->title;
    song.lyrics = page.song->lyrics;
    song.order = page.song->order;
    song.youtube = page.song->youtube;
    song.files = page.song->files;
    song.shared = true;
    song.synced = std::move(fingerprint);
    return song;
}

// Whether the song's fingerprint is the text given, without building it: a sync of a large
// library compares thousands of them on the main executor.
bool fingerprintIs(const LibrarySong& song, std::string_view fingerprint) {
    const std::string_view parts[] = {song.title, song.lyrics, song.order,
                                      song.youtube ? std::string_view(*song.youtube) : std::string_view()};
    std::size_t size = 3;
    for (std::string_view part : parts) size += part.size();
    if (fingerprint.size() != size) return false;
    std::size_t at = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        if (fingerprint.substr(at, parts[i].size()) != parts[i]) return false;
        at += parts[i].size();
        if (i < 3 && fingerprint[at++] != '\x1f') return false;
    }
    return true;
}

bool changedHere(const LibrarySong& song) { return song.synced && !fingerprintIs(song, *song.synced); }

// Step 1: every page song into the library, in page order.
void takePage(const std::vector<PageSong>& page, std::vector<LibrarySong>& library, Merged& merged) {
    // The first library song of each id; appended songs take their place here too.
    std::unordered_map<Uuid, std::size_t> first;
    first.reserve(library.size() + page.size());
    for (std::size_t i = 0; i < library.size(); ++i) first.try_emplace(library[i].id, i);

    for (const PageSong& song : page) {
        std::string fingerprint = fingerprintOf(*song.song);
        const auto found = first.find(song.id);
        if (found == first.end()) {
            first.emplace(song.id, library.size());
            library.push_back(libraryForm(song, std::move(fingerprint)));
            ++merged.added;
            continue;
        }
        LibrarySong& l = library[found->second];
        if (fingerprintIs(l, fingerprint)) {
            l.synced = std::move(fingerprint);
            l.shared = true;
            l.files = song.song->files;
            ++merged.unchanged;
        } else if (changedHere(l)) {
            l.files = song.song->files;
            l.shared = true;
            ++merged.keptLocal;
            (fingerprint == *l.synced ? merged.upload : merged.conflicts).push_back(l.id);
        } else {
            l = libraryForm(song, std::move(fingerprint));
            ++merged.updated;
        }
    }
}

// Step 2 without a removal: songs that left the page only stop being shared.
void markLeft(const std::unordered_set<Uuid>& onPage, std::vector<LibrarySong>& library, Merged& merged) {
    for (LibrarySong& song : library) {
        if (song.shared == true && song.synced && !onPage.contains(song.id)) {
            song.shared = false;
            song.synced.reset();
            ++merged.unshared;
        }
    }
}

// Step 2 with a removal.
void removeLeft(const std::unordered_set<Uuid>& onPage, bool pageEmpty, std::size_t tracked, const Removal& removal,
                std::vector<LibrarySong>& library, Merged& merged) {
    std::unordered_set<Uuid> wasShared;
    std::vector<std::size_t> leaving;  // library positions, in library order
    std::unordered_set<Uuid> leavingIds;
    for (std::size_t i = 0; i < library.size(); ++i) {
        LibrarySong& song = library[i];
        if (!song.synced || onPage.contains(song.id)) continue;
        const bool changed = !fingerprintIs(song, *song.synced);
        if (!song.shared || (*song.shared == false && changed)) continue;
        if (*song.shared) wasShared.insert(song.id);
        song.shared = false;
        if (changed) {
            song.synced.reset();
            ++merged.keptChanged;
        } else if (!removal.allowed) {
            // Stays, not shared, its fingerprint kept for a later merge to look at again.
        } else if (removal.inUse && removal.inUse(song)) {
            ++merged.keptInUse;
        } else {
            leaving.push_back(i);
            leavingIds.insert(song.id);
        }
    }
    if (!leaving.empty()) {
        const std::size_t count = leaving.size();
        if (pageEmpty || (count > kRemovalsWithoutAsking && tracked < 2 * count)) {
            for (std::size_t i : leaving) merged.asked.push_back(library[i].id);
        } else {
            std::vector<LibrarySong> kept;
            kept.reserve(library.size() - leaving.size());
            std::size_t next = 0;
            for (std::size_t i = 0; i < library.size(); ++i) {
                if (next < leaving.size() && leaving[next] == i) {
                    ++next;
                    continue;
                }
                kept.push_back(std::move(library[i]));
            }
            library = std::move(kept);
            merged.removed = count;
            for (const Uuid& id : leavingIds) wasShared.erase(id);
        }
    }
    merged.unshared = wasShared.size();
}

// Step 3: songs never shared are offered for upload, but for blank titles and the example song.
void offerNeverShared(const std::unordered_set<Uuid>& onPage, const std::vector<LibrarySong>& library, Merged& merged) {
    const std::string& example = LibrarySong::sample().lyrics;
    for (const LibrarySong& song : library) {
        if (song.shared || onPage.contains(song.id)) continue;
        if (text::trimmedBlanks(song.title).empty() || song.lyrics == example) continue;
        merged.upload.push_back(song.id);
    }
}

std::string normalTitle(std::string_view title) { return text::lowercased(text::trimmed(title)); }

void appendCount(std::vector<std::string>& parts, std::size_t n, const std::string& one, const std::string& many) {
    parts.push_back(std::to_string(n) + (n == 1 ? one : many));
}

}  // namespace

Merged merge(const std::vector<SharedSong>& server, std::vector<LibrarySong>& library,
             const std::optional<Removal>& removal) {
    Merged merged;
    const std::vector<PageSong> page = readablePage(server);

    // Step 0, before anything changes.
    std::unordered_set<Uuid> onPage;
    onPage.reserve(page.size());
    for (const PageSong& song : page) onPage.insert(song.id);
    std::size_t tracked = 0;
    for (const LibrarySong& song : library) {
        if (song.synced && song.shared && (*song.shared || fingerprintIs(song, *song.synced))) ++tracked;
    }

    takePage(page, library, merged);
    if (removal) removeLeft(onPage, page.empty(), tracked, *removal, library, merged);
    else markLeft(onPage, library, merged);
    offerNeverShared(onPage, library, merged);
    return merged;
}

std::function<bool(const LibrarySong&)> Removal::plan(const std::optional<WorshipPlan>& plan) {
    if (!plan || plan->songs.empty()) return [](const LibrarySong&) { return false; };
    // Title -> the sections of each plan song of that title.
    auto sections = std::make_shared<std::unordered_map<std::string, std::vector<std::vector<WorshipSection>>>>();
    for (const WorshipSong& song : plan->songs) (*sections)[normalTitle(song.title)].push_back(song.sections);
    return [sections](const LibrarySong& song) {
        const auto found = sections->find(normalTitle(song.title));
        if (found == sections->end()) return false;
        const WorshipSong parsed = PastedSong::song(song.title, song.lyrics, song.order);
        for (const auto& planned : found->second) {
            if (planned == parsed.sections) return true;
        }
        return false;
    };
}

std::optional<std::string> removalNote(const Merged& merged) {
    std::vector<std::string> parts;
    if (merged.removed > 0) {
        appendCount(parts, merged.removed, " song removed from the song page was removed here",
                    " songs removed from the song page were removed here");
    }
    if (merged.keptChanged > 0)
        appendCount(parts, merged.keptChanged, " changed here was kept", " changed here were kept");
    if (merged.keptInUse > 0) {
        appendCount(parts, merged.keptInUse, " in this service's plan was kept", " in this service's plan were kept");
    }
    if (!merged.asked.empty())
        appendCount(parts, merged.asked.size(), " waits for your answer", " wait for your answer");
    if (parts.empty()) return std::nullopt;
    if (merged.removed == 0) parts.front() = "Removed from the song page: " + parts.front();
    std::string note;
    for (const std::string& part : parts) {
        if (!note.empty()) note += "; ";
        note += part;
    }
    return note;
}

}  // namespace cantavo::WorshipLibrary
