// The standard engine of this computer, over Apertium.
#include <memory>

#include "pipeline/checks/CaptionWords.h"
#include "pipeline/translation/StandardEngine.h"
#include "platform/apertium/ApertiumPipeline.h"

namespace cantavo {

StandardEngine::NoEngine::NoEngine(std::string_view from, std::string_view to)
    : Error("No translation engine on this computer for " + std::string(from) + " to " + std::string(to)) {}

StandardEngine StandardEngine::apertium() {
    struct Pipelines {
        ApertiumPipeline englishToSpanish{"eng-spa"};
        ApertiumPipeline spanishToEnglish{"spa-eng"};
    };
    auto pipelines = std::make_shared<Pipelines>();
    return {"T1",
            [pipelines](const std::string& text, TargetLanguage target) -> std::string {
                const bool korean = CaptionWords::hangulCount(text) > 0;
                if (!korean && target == TargetLanguage::spanish) return pipelines->englishToSpanish.translate(text);
                if (!korean && target == TargetLanguage::english) return pipelines->spanishToEnglish.translate(text);
                throw NoEngine(korean ? "Korean" : "English", displayName(target));
            },
            // A line through it, not only its start: each of its programs loads its data when it is
            // started and more at its first line.
            [pipelines] { pipelines->englishToSpanish.translate("Amen."); }};
}

}  // namespace cantavo
