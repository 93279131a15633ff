#pragma once
// What the Bible queue panel needs of the session controller: its one verse queue and the
// session's languages, which decide the blocks of the live verse's small picture. The session
// controller implements it; tests give a stand-in. Every member runs on the main thread.
#include <functional>

#include "core/Signal.h"
#include "language/Languages.h"

namespace cantavo {

class BibleQueue;

class BibleQueueController {
public:
    virtual ~BibleQueueController() = default;

    // The spoken and the caption language of the session.
    struct Languages {
        SourceLanguage source = SourceLanguage::koreanInterpreted;
        TargetLanguage target = TargetLanguage::english;
        bool operator==(const Languages&) const = default;
    };

    // The controller's queue, kept for the controller's whole life.
    virtual BibleQueue& bibleQueue() = 0;
    virtual Languages sessionLanguages() const = 0;

    // Calls `changed` after the source or target language changed, until the connection goes.
    [[nodiscard]] virtual Connection observe(std::function<void()> changed) = 0;
};

}  // namespace cantavo
