/*
 * Assembles the projector picture for the stream feed. The style is read from the projector
 * settings and the worship look, and the picture is written as JSON together with the lines,
 * lyrics and verse. Separate functions pick the finished captions out of a transcript and give the
 * notice for stopped captions. The JSON writer takes the lines as they are, so the cap on their
 * number must be applied before.
 */
#include "feed/ProjectorFeedState.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "core/JsonWriter.h"
#include "core/Settings.h"
#include "core/Text.h"
#include "display/ProjectorSettings.h"

namespace cantavo {

ProjectorStyle ProjectorStyle::current(Settings& defaults, const WorshipLyricsSource& worship) {
    const ProjectorSettings projector(defaults);
    ProjectorStyle style;
    style.layout = projector.layout();
    // A saved size of 120 gives 100 and one of 20 gives 40; the lyric size below is taken without
    // a clamp.
    style.size = std::clamp(projector.captionSize(), kMinCaptionSize, kMaxCaptionSize);
    style.text = projector.text();
    style.background = projector.background();
    style.lyricStyle = worship.style();
    style.lyricSize = worship.lyricSize();
    style.banner = worship.bannerColor();
    return style;
}

std::string ProjectorFeedState::json() const {
    // The ordered variant keeps insertion order, so the order of the statements below is the order
    // of the keys.
    nlohmann::ordered_json object;
    object["running"] = running;
    object["lines"] = lines;
    if (notice) object["notice"] = *notice;
    // Tests presence, not content: lyrics that are present but empty are written as an empty
    // array.
    if (lyrics) object["lyrics"] = *lyrics;
    object["layout"] = std::string(rawValue(style.layout));
    object["size"] = style.size;
    object["text"] = style.text.storage();
    object["background"] = style.background.storage();
    object["lyricStyle"] = std::string(rawValue(style.lyricStyle));
    object["lyricSize"] = style.lyricSize;
    object["banner"] = style.banner.storage();
    if (verse) {
        // Made an array explicitly, so that a verse without blocks is written as [] and not as
        // null.
        nlohmann::ordered_json blocks = nlohmann::ordered_json::array();
        for (const auto& block : verse->blocks) {
            nlohmann::ordered_json b;
            b["reference"] = block.reference;
            b["text"] = block.text;
            blocks.push_back(std::move(b));
        }
        nlohmann::ordered_json v;
        v["blocks"] = std::move(blocks);
        object["verse"] = std::move(v);
    }
    return writeJson(object);
}

namespace StreamFeedLines {

std::vector<StreamFeedLineRef> finished(const std::vector<TranscriptSegment>& segments, bool running,
                                        const std::optional<std::vector<std::vector<std::string>>>& lyrics) {
    std::vector<StreamFeedLineRef> refs;
    // Lyrics that are present suppress the captions even when they hold no lines.
    if (lyrics || !running) return refs;
    for (std::size_t i = 0; i < segments.size(); ++i) {
        const auto& segment = segments[i];
        if (!segment.translation.isDone()) continue;
        std::string text = text::trimmed(segment.translation.text);
        // The ordinal is the position in the whole transcript, so skipped segments leave gaps: if
        // the second of three is not done, the ordinals are 0 and 2.
        if (!text.empty()) refs.push_back({segment.id, i, std::move(text)});
    }
    // Applied after the filtering, so skipped segments take up no places; of 65 finished lines the
    // oldest 5 go.
    if (refs.size() > ProjectorFeedState::kMaxLines)
        refs.erase(refs.begin(), refs.end() - static_cast<std::ptrdiff_t>(ProjectorFeedState::kMaxLines));
    return refs;
}

std::string stoppedNotice(TargetLanguage language) {
    switch (language) {
        case TargetLanguage::korean: return "실시간 자막이 중지되었습니다.";
        case TargetLanguage::english: return "Live captions have stopped.";
        case TargetLanguage::japanese: return "リアルタイム字幕は停止しました。";
        case TargetLanguage::chinese: return "实时字幕已停止。";
        case TargetLanguage::spanish: return "Los subtítulos en vivo se han detenido.";
        case TargetLanguage::portuguese: return "As legendas ao vivo foram interrompidas.";
    }
    // Reached only by a value that no case names.
    return "Live captions have stopped.";
}

}  // namespace StreamFeedLines
}  // namespace cantavo
