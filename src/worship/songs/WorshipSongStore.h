#pragma once
// The song store of a church group: the library, the plan and their sync with the church's song
// page.
#include <string>

#include "core/Time.h"

namespace cantavo {

class WorshipSongStore {
public:
    // The calendar day of the date, "yyyy-MM-dd" in the local time zone, with ASCII digits: the
    // form the song page dates its services in.
    static std::string day(Date date);
};

}  // namespace cantavo
