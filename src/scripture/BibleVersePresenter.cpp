/*
 * Ties the queue's present hook to a verse display, building the blocks at each showing.
 */
#include "scripture/BibleVersePresenter.h"

namespace cantavo {

BibleQueue::Present presentOn(BibleVersePresenter& display, std::function<SourceLanguage()> source,
                              std::function<TargetLanguage()> target) {
    // The display is held by reference and must outlive the hook; the language functions are moved
    // in.
    return [&display, source = std::move(source),
            target = std::move(target)](const std::optional<BibleQueue::Live>& live) -> std::optional<std::string> {
        if (!live) {
            display.hide();
            return std::nullopt;
        }
        return display.show(BibleVerseContent::make(*live, source(), target()));
    };
}

}  // namespace cantavo
