#include "pipeline/translation/SermonCaptions.h"

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "language/LanguagePack.h"
#include "pipeline/CaptionSources.h"
#include "scripture/VerseMatching.h"
#include "sermon/PreparedSermon.h"

namespace cantavo {
namespace {

// The verse finder's match of the loaded passages, as the prepared sermon asks it; none without a
// verse finder.
PreparedSermon::BibleMatch loadedVerses(const CaptionBible* bible) {
    if (!bible) return nullptr;
    return [bible](const std::string& line) { return bible->match(line); };
}

// A prepared sermon as the translator asks it. A line that reads no verse of the prep is looked for
// among the passages the verse finder has loaded, then among the liturgy texts.
class PreparedCaptionSermon : public CaptionSermon {
public:
    explicit PreparedCaptionSermon(std::shared_ptr<const PreparedSermon> prep) : prep_(std::move(prep)) {}

    std::optional<std::string> promptNotes(const std::string& line, const CaptionBible* bible,
                                           const LanguagePack& pack) const override {
        return prep_->promptNotes(line, loadedVerses(bible), pack.chapterCounts);
    }

    std::optional<VerseText> wholeVerses(const std::string& line, const CaptionBible* bible,
                                         const LanguagePack& pack) const override {
        auto match = prep_->wholeVerses(line, loadedVerses(bible), pack.chapterCounts);
        if (!match) return std::nullopt;
        return VerseText{match->reference(), match->korean(), match->english(), match->source};
    }

private:
    std::shared_ptr<const PreparedSermon> prep_;
};

}  // namespace

CaptionTranslator::Sermons sermonCaptions() {
    return {std::make_shared<const PreparedCaptionSermon>(std::make_shared<const PreparedSermon>()),
            [](std::shared_ptr<const PreparedSermon> prep) -> std::shared_ptr<const CaptionSermon> {
                return std::make_shared<const PreparedCaptionSermon>(std::move(prep));
            }};
}

}  // namespace cantavo
