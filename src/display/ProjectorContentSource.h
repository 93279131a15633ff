#pragma once
// The stream feed's read-only view of the session controller: the session's caption lines,
// whether a session runs, the caption notice, the lyrics worship mode shows, the verse on display,
// the caption language, whether worship mode is on, and the language of the picture relayed to
// phones. Every member runs on the main executor; `contentChanged` fires after any of them may
// have changed, so a reader reads again then.
#include <optional>
#include <string>
#include <vector>

#include "core/Signal.h"
#include "language/Languages.h"
#include "scripture/BibleVerseContent.h"
#include "session/Transcript.h"

namespace cantavo {

class ProjectorContentSource {
public:
    virtual ~ProjectorContentSource();

    // 1: the caption segments of the session, in order (the interpreter's words are not segments).
    virtual std::vector<TranscriptSegment> segments() const = 0;
    // 2: a captioning session runs.
    virtual bool isRunning() const = 0;
    // 3: the notice that the captions are machine translations; none while no session runs.
    virtual std::optional<std::string> captionNotice() const = 0;
    // 4: the lyric lines worship mode shows, one block per lyric pair; empty while it is off.
    virtual std::vector<std::vector<std::string>> shownLyrics() const = 0;
    // 5: the verse on the verse display; none when no verse is shown.
    virtual std::optional<BibleVerseContent> bibleVerse() const = 0;
    // 6: the caption language.
    virtual TargetLanguage targetLanguage() const = 0;
    // 7: worship mode is on: the displays show lyrics instead of captions.
    virtual bool worshipOn() const = 0;
    // 8: the language of the picture relayed to phones.
    virtual TargetLanguage relayLanguage() const = 0;

    Signal<> contentChanged;
};

}  // namespace cantavo
