#pragma once
// The full-screen verse display as the session controller's queue hook reaches it, without the
// window system: the verse display implements it; tests give a stand-in. Main thread only.
#include <functional>
#include <optional>
#include <string>

#include "language/Languages.h"
#include "scripture/BibleQueue.h"
#include "scripture/BibleVerseContent.h"

namespace cantavo {

class BibleVersePresenter {
public:
    virtual ~BibleVersePresenter() = default;
    // Puts the content on the verse display; the name of the display it is now on, none when no
    // display took it (the verse stays meant to be shown and comes up when a display is there).
    virtual std::optional<std::string> show(const BibleVerseContent& content) = 0;
    // Takes the verse off the display.
    virtual void hide() = 0;
};

// The queue's present hook over a verse display: a live verse goes up as the blocks of the
// session's languages at that moment, and no verse takes it down (giving no display name).
BibleQueue::Present presentOn(BibleVersePresenter& display, std::function<SourceLanguage()> source,
                              std::function<TargetLanguage()> target);

}  // namespace cantavo
