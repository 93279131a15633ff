#include "pipeline/SermonCaptions.h"

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "pipeline/CaptionSources.h"
#include "scripture/VerseMatching.h"
#include "sermon/PreparedSermon.h"

namespace cantavo {
namespace {

// A prepared sermon as the translator asks it. The verse finder the translator holds answers
// English lines only, so the sermon's own verse lookup goes without a Bible here.
class PreparedCaptionSermon : public CaptionSermon {
public:
    explicit PreparedCaptionSermon(std::shared_ptr<const PreparedSermon> prep) : prep_(std::move(prep)) {}

    std::optional<std::string> promptNotes(const std::string& line, const CaptionBible*) const override {
        return prep_->promptNotes(line, nullptr);
    }

    std::optional<VerseText> wholeVerses(const std::string& line, const CaptionBible*) const override {
        auto match = prep_->wholeVerses(line, nullptr);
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
