#include "worship/songs/SharedSong.h"

#include <functional>

#include "worship/songs/PastedSong.h"

namespace cantavo {

std::size_t SheetFile::hash() const {
    // The fields as one text, cut by a separator that names, types and ids do not hold.
    return std::hash<std::string>()(id + '\x1f' + name + '\x1f' + type + '\x1f' + std::to_string(size));
}

WorshipPlan ChurchService::plan() const {
    WorshipPlan plan;
    plan.date = date + " \u00B7 " + name;
    plan.songs.reserve(songs.size());
    for (const Song& song : songs) plan.songs.push_back(PastedSong::song(song.title, song.lyrics, song.order));
    return plan;
}

}  // namespace cantavo
