#pragma once
// The projector picture the stream feed serves: the caption lines or the worship lyrics, the verse
// on top and the projector's style, as one value and its JSON form; the style read from the
// settings and the worship look; the finished caption lines with their identities, for the relay.
#include <optional>
#include <string>
#include <vector>

#include "core/Uuid.h"
#include "display/ProjectorLayout.h"
#include "display/RGBAColor.h"
#include "display/WorshipLyricsSource.h"
#include "language/Languages.h"
#include "scripture/BibleVerseContent.h"
#include "session/Transcript.h"

namespace cantavo {

class Settings;

// The style part of the picture.
struct ProjectorStyle {
    static constexpr double kDefaultCaptionSize = 60;
    static constexpr double kMinCaptionSize = 40;
    static constexpr double kMaxCaptionSize = 100;

    ProjectorLayout layout = ProjectorLayout::page;
    double size = kDefaultCaptionSize;
    RGBAColor text = RGBAColor::yellow();
    RGBAColor background = RGBAColor::black();
    LyricStyle lyricStyle = LyricStyle::lower;
    double lyricSize = WorshipLyricsSource::kDefaultLyricSize;
    RGBAColor banner = WorshipLyricsSource::defaultBanner();

    // The projector's settings ("projectorLayout", "projectorText", "projectorBackground",
    // "captionSize", each with its default) and the worship look.
    static ProjectorStyle current(Settings& defaults, const WorshipLyricsSource& worship);

    bool operator==(const ProjectorStyle&) const = default;
};

struct ProjectorFeedState {
    static constexpr std::size_t kMaxLines = 60;

    bool running = false;
    std::vector<std::string> lines;  // oldest first, at most 60
    std::optional<std::string> notice;
    std::optional<std::vector<std::vector<std::string>>> lyrics;  // present while worship mode is on
    ProjectorStyle style;
    std::optional<BibleVerseContent> verse;

    // Nothing running, no lines, the default style.
    static ProjectorFeedState empty() { return {}; }

    // Compact JSON, keys in the order running, lines, notice, lyrics, layout, size, text,
    // background, lyricStyle, lyricSize, banner, verse; absent values left out; "/" unescaped.
    std::string json() const;

    bool operator==(const ProjectorFeedState&) const = default;
};

// One finished caption line with its identity: the segment's id, its 0-based position among the
// transcript's segments and its trimmed translation.
struct StreamFeedLineRef {
    Uuid id;
    std::size_t ordinal = 0;
    std::string text;
    bool operator==(const StreamFeedLineRef&) const = default;
};

// What the phones relay is given: the state with only the finished lines of a running session, and
// their ids and ordinals, index-aligned with `state.lines`.
struct StreamFeedRelayPicture {
    ProjectorFeedState state;
    std::vector<Uuid> lineIDs;
    std::vector<std::size_t> lineOrdinals;
    TargetLanguage language = TargetLanguage::english;
    bool operator==(const StreamFeedRelayPicture&) const = default;
};

namespace StreamFeedLines {
// The done, non-blank translations of a running session while no lyrics show; the newest 60.
std::vector<StreamFeedLineRef> finished(const std::vector<TranscriptSegment>& segments, bool running,
                                        const std::optional<std::vector<std::vector<std::string>>>& lyrics);
// "Live captions have stopped." in the caption language.
std::string stoppedNotice(TargetLanguage language);
}  // namespace StreamFeedLines

}  // namespace cantavo
