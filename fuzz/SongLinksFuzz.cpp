// A song's video link and its text as a user pastes them: the link check and the languages the
// text has, on any bytes. Nothing fails; a link with the wrong scheme spelling is never taken, and
// trimming blanks from the ends changes neither answer.
#include <string>
#include <string_view>

#include "FuzzTarget.h"
#include "worship/store/WorshipSongStore.h"

using namespace cantavo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const bool ok = WorshipSongStore::youtubeOK(input);
    if (WorshipSongStore::youtubeOK(" \t" + input + "\t ") != ok) fuzz::broken("blanks around a link change the check");
    // Blanks alone are no link, which the check takes.
    const bool blank = input.find_first_not_of(" \t") == std::string::npos;
    if (ok && !blank && input.find("https:") == std::string::npos) fuzz::broken("a link taken without https");
    const SongLanguages found = songLanguages(input);
    if (songLanguages(" " + input + "\n") != found) fuzz::broken("a blank and a line break change the languages");
    return 0;
}
