#include "session/SubtitleFile.h"

#include <algorithm>
#include <array>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>

#include <unicode/uchar.h>

#include "core/CodePoints.h"
#include "core/Dates.h"
#include "core/Text.h"

namespace cantavo {
namespace {

// Reading time: 17 characters a second, and at least 1.5 s; a long line's cues begin at most 20 s
// before its end; no cue lasts less than 0.1 s.
constexpr double kCharactersPerSecond = 17;
constexpr double kShortestReading = 1.5;
constexpr double kLongestLead = 20;
constexpr double kShortestCue = 0.1;
// Far below the millisecond a file writes: a share this close to the shortest time is not short.
constexpr double kRounding = 1e-6;

// A group of pieces may close after one of these once it holds 0.6 of its share.
constexpr std::array<std::string_view, 11> kClosingPunctuation = {".",      ",",      "?",      "!",      ";",     ":",
                                                                  "\u3002", "\u3001", "\uFF1F", "\uFF01", "\uFF0C"};

bool endsWithClosingPunctuation(std::string_view text) {
    return std::any_of(kClosingPunctuation.begin(), kClosingPunctuation.end(),
                       [&](std::string_view p) { return text.ends_with(p); });
}

// A caption as one line of text that no reader can take for part of the file's layout. Only the
// layout puts line feeds into a cue: each run of white space that holds a line break becomes one
// space, so that no caption ends its cue early with an empty line or writes lines of its own. An
// arrow of two or more hyphens becomes "->": a display line that begins like a timing line would
// start a cue of its own in common players, shown for as long as the caption says.
std::string captionText(std::string_view text) {
    std::string out;
    std::size_t copied = 0;
    for (std::string_view run : codepoints::scalarRuns(text, [](UChar32 c) { return u_isUWhiteSpace(c) != 0; })) {
        bool breaks = false;
        codepoints::forEach(
            run, [&](UChar32 c, std::size_t, std::size_t) { breaks = breaks || codepoints::isLineBreak(c); });
        if (!breaks) continue;
        const auto at = static_cast<std::size_t>(run.data() - text.data());
        out.append(text.substr(copied, at - copied)).append(" ");
        copied = at + run.size();
    }
    out.append(text.substr(copied));

    std::size_t arrow = out.find("->");
    while (arrow != std::string::npos) {
        std::size_t first = arrow;
        while (first > 0 && out[first - 1] == '-') --first;
        if (first < arrow) out.erase(first, arrow - first);
        arrow = out.find("->", first + 2);
    }
    return out;
}

// The text cut into pieces that the layout moves as wholes, with their character counts.
class Pieces {
public:
    Pieces(std::string_view text, int width) {
        bool spaced = text.find(' ') != std::string_view::npos;
        if (spaced) separator_ = " ";
        std::vector<std::string_view> words;
        if (spaced) {
            std::size_t from = 0;
            while (from <= text.size()) {
                std::size_t space = text.find(' ', from);
                if (space == std::string_view::npos) space = text.size();
                if (space > from) words.push_back(text.substr(from, space - from));
                from = space + 1;
            }
        } else {
            words.push_back(text);
        }
        for (std::string_view word : words) {
            const auto characters = text::graphemes(word);
            // Without spaces every character is a word; a word longer than the width is cut into
            // chunks of the width.
            const std::size_t chunk = spaced ? static_cast<std::size_t>(width) : 1;
            for (std::size_t i = 0; i < characters.size(); i += chunk) {
                const std::size_t j = std::min(characters.size(), i + chunk);
                const char* first = characters[i].data();
                const char* last = characters[j - 1].data() + characters[j - 1].size();
                add(std::string_view(first, static_cast<std::size_t>(last - first)), j - i);
            }
        }
    }

    std::size_t size() const { return texts_.size(); }
    const std::string& text(std::size_t i) const { return texts_[i]; }

    // Characters of pieces [a, b) joined by the separator.
    std::size_t length(std::size_t a, std::size_t b) const {
        if (b <= a) return 0;
        return prefix_[b] - prefix_[a] + separator_.size() * (b - a - 1);
    }

    // How pieces [a, b) fit in two display lines: b when one line takes them all, else the piece
    // that starts the second line (the cut whose longer line is shortest, the earliest on a tie);
    // none when they do not fit.
    std::optional<std::size_t> layout(std::size_t a, std::size_t b, std::size_t width) const {
        if (length(a, b) <= width) return b;
        std::optional<std::size_t> best;
        std::size_t bestLonger = 0;
        for (std::size_t cut = a + 1; cut < b; ++cut) {
            std::size_t first = length(a, cut);
            std::size_t second = length(cut, b);
            if (first > width || second > width) continue;
            std::size_t longer = std::max(first, second);
            if (!best || longer < bestLonger) {
                best = cut;
                bestLonger = longer;
            }
        }
        return best;
    }

    std::string join(std::size_t a, std::size_t b) const {
        std::string out;
        for (std::size_t i = a; i < b; ++i) {
            if (i > a) out += separator_;
            out += texts_[i];
        }
        return out;
    }

    std::string render(std::size_t a, std::size_t b, std::size_t cut) const {
        if (cut == b) return join(a, b);
        return join(a, cut) + "\n" + join(cut, b);
    }

private:
    void add(std::string_view piece, std::size_t characters) {
        texts_.emplace_back(piece);
        prefix_.push_back(prefix_.back() + characters);
    }

    std::string_view separator_;  // one space, or nothing for text written without spaces
    std::vector<std::string> texts_;
    std::vector<std::size_t> prefix_{0};
};

// All pieces grouped into at most k cue texts of a layout each; none when a group has no layout.
std::optional<std::vector<std::string>> partition(const Pieces& pieces, std::size_t k, std::size_t width) {
    const std::size_t n = pieces.size();
    const double target = static_cast<double>(pieces.length(0, n)) / static_cast<double>(k);
    std::vector<std::string> out;
    std::size_t start = 0;
    std::size_t end = 1;
    auto close = [&](std::size_t to) {
        auto cut = pieces.layout(start, to, width);
        if (!cut) return false;
        out.push_back(pieces.render(start, to, *cut));
        return true;
    };
    while (end < n) {
        if (out.size() == k - 1) break;
        const double g = static_cast<double>(pieces.length(start, end));
        bool closes = !pieces.layout(start, end + 1, width) || g >= 1.1 * target ||
                      (g >= 0.6 * target && endsWithClosingPunctuation(pieces.text(end - 1)));
        if (closes) {
            if (!close(end)) return std::nullopt;
            start = end;
            end = start + 1;
        } else {
            ++end;
        }
    }
    if (!close(n)) return std::nullopt;
    return out;
}

}  // namespace

int SubtitleFile::lineWidth(std::string_view text) {
    bool wide = false;
    codepoints::forEach(text, [&](UChar32 c, std::size_t, std::size_t) {
        wide = wide || codepoints::isHangulSyllable(c) || (c >= 0x3040 && c <= 0x30FF) || (c >= 0x4E00 && c <= 0x9FFF);
    });
    return wide ? kWideScriptWidth : kWidth;
}

std::vector<std::string> SubtitleFile::split(std::string_view text, int width) {
    const std::size_t w = static_cast<std::size_t>(std::max(1, width));
    Pieces pieces(text, static_cast<int>(w));
    const std::size_t n = pieces.size();
    if (n == 0) return {};
    auto one = [&] {
        std::vector<std::string> out;
        for (std::size_t i = 0; i < n; ++i) out.push_back(pieces.text(i));
        return out;
    };
    const std::size_t total = pieces.length(0, n);
    const std::size_t k0 = std::max<std::size_t>(1, (total + 2 * w - 1) / (2 * w));
    if (n < k0) return one();
    for (std::size_t k = k0; k <= n; ++k) {
        if (auto out = partition(pieces, k, w)) return *out;
    }
    return one();
}

std::vector<std::vector<SubtitleFile::Cue>> SubtitleFile::cueGroups(const std::vector<Line>& lines) {
    std::vector<std::vector<Cue>> groups(lines.size());
    // Cues never go back in time and each shows for the shortest time at least, whatever the
    // lines' times (two lines of one start, a line that starts before the one before it, a line
    // of many cues squeezed by the next): a line begins no earlier than the cue shown last, and a
    // line that had to leave its own times passes the delay on, so that the following line
    // begins once its cues have ended.
    double notBefore = -std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const Line& line = lines[i];
        const std::string text = captionText(text::trimmed(line.text));
        if (text.empty()) continue;
        const double next = i + 1 < lines.size() ? lines[i + 1].start : std::numeric_limits<double>::infinity();
        const double own = std::max(line.start, line.end - kLongestLead);
        const double start = std::max(own, notBefore);
        const double reading = static_cast<double>(text::graphemeCount(text)) / kCharactersPerSecond;
        double end = std::max({line.end, start + kShortestReading, start + reading});
        end = std::min(end, next);
        end = std::max(end, start + kShortestCue);

        std::vector<std::string> texts = split(text, lineWidth(text));
        std::vector<double> counts;
        double total = 0;
        for (const auto& t : texts) {
            counts.push_back(static_cast<double>(text::graphemeCount(t)));
            total += counts.back();
        }
        bool stretched = false;
        double cursor = start;
        for (std::size_t k = 0; k < texts.size(); ++k) {
            double from = cursor;
            const double share = (end - start) * counts[k] / total;
            cursor += share;
            if (share < kShortestCue - kRounding) {
                cursor = from + kShortestCue;
                stretched = true;
            }
            groups[i].push_back(Cue{from, cursor, std::move(texts[k])});
        }
        const Cue& last = groups[i].back();
        notBefore = start > own || stretched ? last.end : last.start;
    }
    return groups;
}

std::vector<SubtitleFile::Cue> SubtitleFile::cues(const std::vector<Line>& lines) {
    std::vector<Cue> out;
    for (auto& group : cueGroups(lines)) {
        for (auto& cue : group) out.push_back(std::move(cue));
    }
    return out;
}

std::string SubtitleFile::timestamp(double seconds) {
    if (!(seconds > 0)) seconds = 0;
    const long long ms = std::llround(seconds * 1000);
    char text[48];
    std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld,%03lld", ms / 3'600'000, (ms / 60'000) % 60,
                  (ms / 1000) % 60, ms % 1000);
    return text;
}

std::string SubtitleFile::srt(const std::vector<Cue>& cues) {
    std::string out;
    for (std::size_t k = 0; k < cues.size(); ++k) {
        if (k > 0) out += '\n';
        out += std::to_string(k + 1);
        out += '\n';
        out += timestamp(cues[k].start);
        out += " --> ";
        out += timestamp(cues[k].end);
        out += '\n';
        out += cues[k].text;
        out += '\n';
    }
    return out;
}

std::string SubtitleFile::fileName(Date date, std::string_view source, std::string_view language) {
    std::string name = dates::fileStamp(date);
    name.append(" ").append(source).append(" ").append(language).append(".srt");
    return name;
}

}  // namespace cantavo
