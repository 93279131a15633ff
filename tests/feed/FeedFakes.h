/*
 * Gives the feed its captions and its worship look from public members that a test sets directly.
 * Setting a member or adding a line announces nothing; the change is announced by touch for the
 * content, and by the size and colour setters for the look.
 */
#pragma once
// A session controller and a worship controller as the stream feed sees them, set by the tests.
#include <optional>
#include <string>
#include <vector>

#include "display/ProjectorContentSource.h"
#include "display/WorshipLyricsSource.h"

namespace cantavo::testing {

class FakeContent final : public ProjectorContentSource {
public:
    std::vector<TranscriptSegment> lines;
    bool running = false;
    std::optional<std::string> notice;
    bool worship = false;
    std::vector<std::vector<std::string>> pairs;
    std::optional<BibleVerseContent> verse;
    TargetLanguage target = TargetLanguage::english;
    int reads = 0;

    std::vector<TranscriptSegment> segments() const override {
        // Counts how often the segments are asked for. The interface makes this method const,
        // hence the cast; it is defined behaviour only while the fake itself is not declared
        // const.
        ++const_cast<FakeContent*>(this)->reads;
        return lines;
    }
    bool isRunning() const override { return running; }
    // A notice set while `running` is false stays hidden.
    std::optional<std::string> captionNotice() const override { return running ? notice : std::nullopt; }
    std::vector<std::vector<std::string>> shownLyrics() const override { return pairs; }
    std::optional<BibleVerseContent> bibleVerse() const override { return verse; }
    TargetLanguage targetLanguage() const override { return target; }
    bool worshipOn() const override { return worship; }
    TargetLanguage relayLanguage() const override { return target; }

    // Adds a line with a finished translation (or the given translation state).
    void add(const std::string& caption) { add(TranscriptSegment::Translation::done(caption)); }
    // Gives each line a fresh id, so a test can tell lines with the same text apart. Call touch
    // afterwards if the change should be announced.
    void add(TranscriptSegment::Translation translation) {
        TranscriptSegment segment;
        segment.id = Uuid::make();
        segment.translation = std::move(translation);
        lines.push_back(std::move(segment));
    }
    void touch() { contentChanged(); }
};

class FakeWorshipLook final : public WorshipLyricsSource {
public:
    LyricStyle shownStyle = LyricStyle::lower;
    double size = kDefaultLyricSize;
    RGBAColor banner = defaultBanner();

    // Off and without pairs whatever a test sets: this fake supplies only the look, and shown
    // lyrics come from FakeContent.
    bool isOn() const override { return false; }
    std::vector<std::vector<std::string>> shownPairs() const override { return {}; }
    LyricStyle style() const override { return shownStyle; }
    LyricLayout layout() const override { return LyricLayout::pair; }
    // Ignored, so the layout stays `pair`.
    void setLayout(LyricLayout) override {}
    double lyricSize() const override { return size; }
    void setLyricSize(double s) override {
        size = s;
        changed();
    }
    RGBAColor bannerColor() const override { return banner; }
    void setBannerColor(const RGBAColor& color) override {
        banner = color;
        changed();
    }
};

}  // namespace cantavo::testing
