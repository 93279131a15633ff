/*
 * Gets the calendar day of a date from dates::day().
 */
#include "worship/songs/WorshipSongStore.h"

#include "core/Dates.h"

namespace cantavo {

std::string WorshipSongStore::day(Date date) { return dates::day(date); }

}  // namespace cantavo
