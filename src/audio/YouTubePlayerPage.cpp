/*
 * Builds the web page that plays a video in an embedded player, the script calls that start and
 * pause it, and the parser of what it reports. Values enter the page as script literals. The page
 * writes each report to the console as a prefix and a JSON object with one member, and parse()
 * turns such a line into a Report, so the member names on both sides must agree.
 */
#include "audio/YouTubePlayerPage.h"

#include <climits>
#include <cmath>
#include <cstdio>

#include <nlohmann/json.hpp>

#include "audio/YouTubeURL.h"
#include "core/Numbers.h"
#include "core/Text.h"

namespace cantavo {

namespace {

// A report is a short line; anything much longer is not one, and is not parsed at all.
constexpr std::size_t kLongestReport = 256;

// A number of the page's script: "600.000" whatever the user's locale ("600,000" would be two
// arguments and stop the script).
std::string number(double value) { return fixedDecimals(value, 3); }

// Takes integers only, so 5.0 gives none. The range is checked before the narrowing to int: with a
// highest of INT_MAX, 2^31 gives none and is not cut down to another number.
std::optional<int> wholeCode(const nlohmann::json& value, long long lowest, long long highest) {
    long long code = 0;
    if (value.is_number_integer()) code = value.get<long long>();
    else if (value.is_number_unsigned() &&
             value.get<unsigned long long>() <= static_cast<unsigned long long>(LLONG_MAX))
        code = static_cast<long long>(value.get<unsigned long long>());
    else return std::nullopt;
    if (code < lowest || code > highest) return std::nullopt;
    return static_cast<int>(code);
}

}  // namespace

std::string YouTubePlayerPage::scriptString(std::string_view text) {
    const std::string valid = text::validUtf8(text);
    std::string out = "\"";
    // Unsigned, so that the bytes of 0x80 and above in UTF-8 text are not taken for control
    // characters below 0x20.
    for (unsigned char c : valid) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            // Angle brackets become escapes because the literal stands inside a script element,
            // which a closing tag in the text would otherwise end early.
            case '<': out += "\\u003c"; break;
            case '>': out += "\\u003e"; break;
            case '&': out += "\\u0026"; break;
            default:
                if (c < 0x20 || c == 0x7f) {
                    char buffer[8];
                    std::snprintf(buffer, sizeof buffer, "\\u%04x", c);
                    out += buffer;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    // U+2028 and U+2029 end a line in older script engines; written as escapes they never do.
    std::string safe;
    // The two separators differ only in their third byte, which chooses the escape; `i += 2` then
    // steps over the rest of the match. Near the end compare() sees fewer than three bytes and
    // does not match.
    for (std::size_t i = 0; i < out.size(); ++i) {
        if (out.compare(i, 3, "\xE2\x80\xA8") == 0 || out.compare(i, 3, "\xE2\x80\xA9") == 0) {
            safe += out[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
            i += 2;
        } else {
            safe += out[i];
        }
    }
    return safe + "\"";
}

std::optional<std::string> YouTubePlayerPage::html(std::string_view videoID, const PlaybackRange& range, bool playing,
                                                   std::string_view embedAPI) {
    if (!YouTubeURL::isVideoID(videoID)) return std::nullopt;
    // An unusable range is replaced, not refused: a start that is not finite or is below 0 becomes
    // 0, and an end not after that start is dropped. From -5 to 3 plays as 0 to 3.
    const double start = std::isfinite(range.start) && range.start > 0 ? range.start : 0;
    const bool hasEnd = range.end && std::isfinite(*range.end) && *range.end > start;
    // The player's parameters take whole seconds, so the start is rounded down and the end up
    // (12.4 to 20.2 becomes 12 to 21); seekTo() and the tick every 500 ms then use the exact
    // values. `ended` makes the end a single report, whether the tick or state 0 finds it first,
    // and after it cantavoSetPlaying(true) pauses instead of playing. onYouTubeIframeAPIReady()
    // must keep its name, since the API script calls it once loaded.
    return R"(<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>Player</title>
<style>html,body{margin:0;width:100%;height:100%;background:#000;overflow:hidden}#player{position:absolute;left:0;top:0;width:100%;height:100%;border:0}</style>
</head>
<body><div id="player"></div>
<script>
var config = {videoID: )" +
           scriptString(videoID) + ", start: " + number(start) + ", end: " + (hasEnd ? number(*range.end) : "null") +
           ", playing: " + (playing ? "true" : "false") + R"(};
var prefix = )" +
           scriptString(kMessagePrefix) +
           R"(;
var player = null, lastTime = -1, ended = false;
function report(kind, value) {
  var o = {};
  o[kind] = value;
  console.log(prefix + JSON.stringify(o));
}
function finish() {
  if (ended) return;
  ended = true;
  report("ended", true);
}
function tick() {
  if (ended || !player || typeof player.getCurrentTime !== "function") return;
  var t = player.getCurrentTime();
  if (typeof t !== "number" || !isFinite(t) || t < 0) return;
  if (t !== lastTime) { lastTime = t; report("time", t); }
  if (config.end !== null && t >= config.end) {
    if (typeof player.pauseVideo === "function") player.pauseVideo();
    finish();
  }
}
function cantavoSetPlaying(on) {
  config.playing = on;
  if (!player || typeof player.playVideo !== "function") return;
  if (on && !ended) player.playVideo(); else player.pauseVideo();
}
function onYouTubeIframeAPIReady() {
  var vars = {playsinline: 1, rel: 0, autoplay: config.playing ? 1 : 0, start: Math.floor(config.start)};
  if (config.end !== null) vars.end = Math.ceil(config.end);
  player = new YT.Player("player", {
    width: "100%", height: "100%", videoId: config.videoID, playerVars: vars,
    events: {
      onReady: function (event) {
        if (config.start > 0) event.target.seekTo(config.start, true);
        if (config.playing) event.target.playVideo();
      },
      onStateChange: function (event) {
        report("state", event.data);
        if (event.data === 0) { tick(); finish(); }
      },
      onError: function (event) { report("error", event.data); }
    }
  });
  setInterval(tick, 500);
}
(function () {
  var api = document.createElement("script");
  api.src = )" +
           scriptString(embedAPI) +
           R"(;
  document.body.appendChild(api);
})();
</script>
</body></html>
)";
}

// Calls the page's function by name, so both must change together. A call made before the player
// exists is kept in config.playing and taken up when the player is ready.
std::string YouTubePlayerPage::playingScript(bool playing) {
    return playing ? "cantavoSetPlaying(true);" : "cantavoSetPlaying(false);";
}

std::optional<YouTubePlayerPage::Report> YouTubePlayerPage::parse(std::string_view message) {
    if (!isReport(message) || message.size() > kLongestReport) return std::nullopt;
    // No callback and no exceptions: a broken text gives a discarded value, which is not an object
    // and is refused below.
    const auto json = nlohmann::json::parse(message.substr(kMessagePrefix.size()), nullptr, false);
    if (!json.is_object() || json.size() != 1) return std::nullopt;
    const auto member = json.begin();
    const std::string& key = member.key();
    const nlohmann::json& value = member.value();
    Report report;
    if (key == "time") {
        if (!value.is_number()) return std::nullopt;
        const double seconds = value.get<double>();
        if (!std::isfinite(seconds) || seconds < 0) return std::nullopt;
        report.kind = Report::Kind::time;
        report.seconds = seconds;
    } else if (key == "ended") {
        if (!value.is_boolean() || !value.get<bool>()) return std::nullopt;
        report.kind = Report::Kind::ended;
    } else if (key == "error") {
        auto code = wholeCode(value, 0, INT_MAX);
        if (!code) return std::nullopt;
        report.kind = Report::Kind::error;
        report.code = *code;
    } else if (key == "state") {
        // The player's states run from -1, unstarted, to 5, cued.
        auto code = wholeCode(value, -1, 5);
        if (!code) return std::nullopt;
        report.kind = Report::Kind::state;
        report.code = *code;
    } else {
        return std::nullopt;
    }
    return report;
}

}  // namespace cantavo
