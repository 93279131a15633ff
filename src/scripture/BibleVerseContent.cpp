/*
 * Turns a live verse into display blocks, carries them to and from JSON, holds the content being
 * drawn, and finds the font size it fits in. The language rules are applied once, in `make`; the
 * later steps work on the finished blocks and keep their order.
 */
#include "scripture/BibleVerseContent.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include <nlohmann/json.hpp>

#include "core/JsonReader.h"
#include "core/JsonWriter.h"

namespace cantavo {

BibleVerseContent BibleVerseContent::make(const BibleQueue::Live& live, SourceLanguage source, TargetLanguage target) {
    std::optional<Block> korean;
    std::optional<Block> english;
    if (live.korean) korean = Block{live.reference(), *live.korean};
    if (live.english) english = Block{live.englishReference(), *live.english};

    // Holds copies, so `korean` and `english` are still whole for the fallback below after these
    // are moved out.
    std::vector<std::optional<Block>> order;
    if (source == SourceLanguage::english || source == SourceLanguage::englishInterpreted) {
        order = {english};
        if (target == TargetLanguage::korean) order.push_back(korean);
    } else {
        order = {korean};
        if (target == TargetLanguage::english) order.push_back(english);
    }
    BibleVerseContent content;
    for (auto& block : order)
        if (block) content.blocks.push_back(std::move(*block));
    // An English sermon not captioned in Korean, with only a Korean text, arrives here with no
    // block and gets the Korean one.
    if (content.blocks.empty()) {
        if (korean) content.blocks.push_back(std::move(*korean));
        if (english) content.blocks.push_back(std::move(*english));
    }
    return content;
}

std::string BibleVerseContent::json() const {
    nlohmann::ordered_json blocksJson = nlohmann::ordered_json::array();
    for (const auto& block : blocks) {
        nlohmann::ordered_json item;
        item["reference"] = block.reference;
        item["text"] = block.text;
        blocksJson.push_back(std::move(item));
    }
    nlohmann::ordered_json out;
    out["blocks"] = std::move(blocksJson);
    return writeJson(out);
}

BibleVerseContent BibleVerseContent::fromJson(std::string_view text) {
    const nlohmann::json value = readJson(text);
    auto fail = [](const std::string& why) { return DecodingError("The verse is not readable: " + why + "."); };
    // Text that did not parse is a discarded value, reported with the same error as valid JSON of
    // another type.
    if (value.is_discarded() || !value.is_object()) throw fail("not a JSON object");
    auto blocks = value.find("blocks");
    if (blocks == value.end() || !blocks->is_array()) throw fail("no \"blocks\" array");
    BibleVerseContent content;
    // Blocks gather in a local value, so a bad one throws without handing out a half-read verse;
    // other keys are ignored.
    for (const auto& block : *blocks) {
        if (!block.is_object()) throw fail("a block is not an object");
        auto reference = block.find("reference");
        auto verse = block.find("text");
        if (reference == block.end() || !reference->is_string()) throw fail("a block has no \"reference\" text");
        if (verse == block.end() || !verse->is_string()) throw fail("a block has no \"text\"");
        content.blocks.push_back({reference->get<std::string>(), verse->get<std::string>()});
    }
    return content;
}

void BibleVerseScreen::setContent(BibleVerseContent content) {
    if (content == content_) return;
    content_ = std::move(content);
    changed();
}

int verseFontSize(const BibleVerseContent& content, double width, double height,
                  const std::function<double(const std::string& text, double width, double size)>& measure) {
    // A height of 1080 gives 18 (21 before the clamp) and 135 as the bounds; a height of 100 gives
    // 4 and 12.
    int lo = static_cast<int>(std::clamp(std::ceil(height / 52), 4.0, 18.0));
    int hi = static_cast<int>(std::clamp(std::floor(height * 0.125), 8.0, 160.0));
    auto estimate = [&](int size) {
        const double s = size;
        double total = 0;
        for (const auto& block : content.blocks)
            total += 0.25 * s + measure(block.reference, width, 0.5 * s) + measure(block.text, width, s);
        // The size is unsigned, so without the empty check 0 - 1 would wrap to a huge number of
        // gaps.
        if (!content.blocks.empty()) total += 0.8 * s * static_cast<double>(content.blocks.size() - 1);
        return total;
    };
    // The search needs a lower bound that fits, so that is settled first.
    if (estimate(lo) > height || hi <= lo) return lo;
    while (lo < hi) {
        // Rounded up so that the range shrinks: from 18 and 19 it tries 19, while rounding down
        // would try 18 and, when that fits, loop forever. Halving is right only if the estimate
        // never falls as the size grows.
        int mid = (lo + hi + 1) / 2;
        if (estimate(mid) <= height) {
            lo = mid;
        } else {
            hi = mid - 1;
        }
    }
    return lo;
}

}  // namespace cantavo
