// A church group's song library and plan files as a hostile disk may hold them. The input is the
// library file and the plan file, cut at the first NUL byte. Reading never fails; a library that
// reads is valid text in every field, holds no online review note with its detail, and writes and
// reads back as itself; an unreadable one is set aside, never left where a save would replace it.
#include <chrono>
#include <filesystem>

#include "FuzzTarget.h"
#include "core/Files.h"
#include "core/Text.h"
#include "log/SessionLog.h"
#include "worship/songs/WorshipLibrary.h"
#include "worship/songs/WorshipPlanStore.h"

using namespace cantavo;

namespace {

namespace fs = std::filesystem;

// Whether a review note of an online lookup still holds its detail where the tidy rule takes it:
// the note's words, then a run without ")" or a line feed, closed by ")".
bool keepsOnlineDetail(const std::string& text) {
    constexpr std::string_view note = "(check the next line: found online, ";
    for (auto at = text.find(note); at != std::string::npos; at = text.find(note, at + 1)) {
        const auto end = text.find_first_of(")\n", at + note.size());
        if (end != std::string::npos && text[end] == ')') return true;
    }
    return false;
}

void checkLibrary(std::string_view bytes) {
    static SessionLog log(fuzz::scratchFolder() / "Logs", [] { return Date(std::chrono::seconds(1'800'000'000)); });
    const fs::path base = fuzz::scratchFolder() / "Documents";
    fs::remove_all(base);
    fuzz::scratchFile("Documents/.worship-songs.json", bytes);
    bool readable = true;
    try {
        libraryFile::read(bytes);
    } catch (const LibraryFileError&) {
        readable = false;
    }
    const auto songs = WorshipLibrary::load(std::nullopt, base, log);
    const bool kept = fs::exists(base / WorshipLibrary::kFileName);
    if (readable != kept)
        fuzz::broken(readable ? "a readable library that was moved" : "an unreadable library left in place");
    if (!readable && fs::is_empty(base)) fuzz::broken("an unreadable library that was lost");
    if (!readable && !songs.empty()) fuzz::broken("songs from an unreadable library");
    for (const LibrarySong& song : songs) {
        for (const std::string* field : {&song.title, &song.lyrics, &song.order}) {
            if (!text::isValidUtf8(*field)) fuzz::broken("a library text that is not UTF-8");
        }
        if (keepsOnlineDetail(song.lyrics) || (song.synced && keepsOnlineDetail(*song.synced)))
            fuzz::broken("an online review note kept with its detail");
    }
    if (!songs.empty()) {
        const std::string written = libraryFile::written(songs);
        if (libraryFile::read(written) != songs) fuzz::broken("a library that does not read back as written");
        WorshipLibrary::save(songs, std::nullopt, base, log);
        if (files::read(base / WorshipLibrary::kFileName) != written) fuzz::broken("a saved library that differs");
    }
}

void checkPlan(std::string_view bytes) {
    const fs::path base = fuzz::scratchFolder() / "Plans";
    fuzz::scratchFile("Plans/.worship-plan.json", bytes);
    const auto plan = WorshipPlanStore::load(std::nullopt, base);
    if (plan && WorshipPlan::fromJson(plan->json()) != plan && text::isValidUtf8(bytes))
        fuzz::broken("a plan that does not read back as written");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view rest = fuzz::bytesOf(data, size);
    const std::string_view library = fuzz::takeField(rest);
    checkLibrary(library);
    checkPlan(rest);
    return 0;
}
