// The word check over lyrics from scans, pages and other churches. The first byte chooses a check
// on import or a re-check; the rest is the lyrics. Nothing fails, and with the note lines left out
// the output holds the input's lines (line ends made "\n") in order, changed only by the mends of
// a broken or elided word (hyphens taken out, an apostrophe put in or straightened).
#include <string>
#include <vector>

#include "FuzzTarget.h"
#include "core/Text.h"
#include "songs/SongImportWordCheck.h"

using namespace cantavo;

namespace {

// Known: a few words the mends need, and any lower-case ASCII word of a length divisible by 3, so
// that every branch of the check is taken without a dictionary.
bool known(std::string_view word) {
    for (std::string_view w : {"every", "heaven", "power", "beautiful", "the", "I'm", "well", "known"}) {
        if (word == w) return true;
    }
    if (word.empty() || word.size() % 3 != 0) return false;
    for (const char c : word) {
        if (c < 'a' || c > 'z') return false;
    }
    return true;
}

// The line as it reads without the marks a mend may change.
std::string withoutMendMarks(std::string_view line) {
    std::string out;
    for (std::size_t at = 0; at < line.size(); ++at) {
        if (line[at] == '-' || line[at] == '\'') continue;
        if (line.substr(at).starts_with("’")) {
            at += std::string_view("’").size() - 1;
            continue;
        }
        out += line[at];
    }
    return out;
}

// The lines that are no note lines, each without the marks.
std::vector<std::string> lyricLines(std::string_view text) {
    std::vector<std::string> lines;
    for (std::size_t at = 0;;) {
        const std::size_t end = text.find('\n', at);
        std::string line = withoutMendMarks(text.substr(at, end == std::string_view::npos ? end : end - at));
        if (!text::trimmed(line).starts_with("(check the next line")) lines.push_back(std::move(line));
        if (end == std::string_view::npos) return lines;
        at = end + 1;
    }
}

std::string withLineFeeds(std::string_view text) {
    std::string out;
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (text[at] == '\r') {
            out += '\n';
            if (at + 1 < text.size() && text[at + 1] == '\n') ++at;
        } else {
            out += text[at];
        }
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const bool again = (data[0] & 1) != 0;
    const std::string_view lyrics = fuzz::bytesOf(data + 1, size - 1);
    const std::string checked = SongImport::spellChecked(lyrics, known, again);
    if (checked.find('\r') != std::string::npos) fuzz::broken("a carriage return in the output");
    if (lyricLines(checked) != lyricLines(withLineFeeds(lyrics))) fuzz::broken("lyric lines lost, added or changed");
    return 0;
}
