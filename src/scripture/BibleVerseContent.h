#pragma once
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/Error.h"
#include "core/Signal.h"
#include "language/Languages.h"
#include "scripture/BibleQueue.h"

namespace cantavo {

// What the verse display and the stream feed show of the live verse: one block per language, each
// a reference line and the verse text, the spoken language's block first.
//
// JSON form (the stream feed's "verse"): {"blocks":[{"reference":"요한복음 3:16","text":"…"}]}, keys
// in that order; both keys of a block are required when reading.
struct BibleVerseContent {
    struct Block {
        std::string reference;  // "요한복음 3:16" or "John 3:16", in the block's language
        std::string text;
        bool operator==(const Block&) const = default;
    };

    // A text that is not this JSON form.
    class DecodingError : public Error {
    public:
        using Error::Error;
    };

    std::vector<Block> blocks;  // may be empty

    // The blocks of a live verse for a session's languages: an English sermon shows the English
    // block, and the Korean one after it when captioned in Korean; any other sermon the Korean
    // block, and the English one after it when captioned in English. A language whose text is
    // missing is left out; when that leaves nothing, whichever texts exist stand in (Korean first).
    static BibleVerseContent make(const BibleQueue::Live& live, SourceLanguage source, TargetLanguage target);

    std::string json() const;
    // Throws DecodingError for a text that is not the JSON form.
    static BibleVerseContent fromJson(std::string_view json);

    bool operator==(const BibleVerseContent&) const = default;
};

// The model the verse display's view draws: the content on the screen. Main thread only; `changed`
// is heard only when the content really changes.
class BibleVerseScreen {
public:
    const BibleVerseContent& content() const { return content_; }
    void setContent(BibleVerseContent content);

    Signal<> changed;

private:
    BibleVerseContent content_;
};

// The font size the verse display lays its blocks out in: the largest whole size within bounds
// set by the inner height H (at least ceiling(H / 52) within 4...18, at most floor(H / 8) within
// 8...160) at which the blocks fit. A block takes a quarter of the size, its reference at half the
// size and its text at the size; blocks stand 0.8 sizes apart. `height(text, width, size)` measures
// a text wrapped into the width. When even the lower bound does not fit, the lower bound.
int verseFontSize(const BibleVerseContent& content, double width, double height,
                  const std::function<double(const std::string& text, double width, double size)>& measure);

}  // namespace cantavo
