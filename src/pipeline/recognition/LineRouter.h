#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "log/DiagnosticLog.h"
#include "pipeline/recognition/FragmentMerger.h"
#include "pipeline/recognition/RecognitionRun.h"
#include "pipeline/recognition/StickyAutoFilter.h"

namespace cantavo {

class LinePublisher;

// Where a cleaned utterance text goes, by the spoken language chosen for the run (the From
// setting): a line of the preacher, committed to be published; the interpreter's words, noted
// beside the captions; or, with From = auto, a line held back until its language is confirmed.
// It also keeps the lines held on their way: a fragment held to join the next line, and the lines
// the automatic-language filter holds.
class LineRouter {
public:
    LineRouter(RecognitionRun& run, LinePublisher& publisher, DiagnosticLog& log);

    // A new run: nothing held, the recent languages forgotten.
    void startRun();
    // Routes the text of one utterance.
    void route(const std::string& text);
    // One line of the preacher: published, or held to join the next one.
    void commit(const std::string& text);

    // The partial text to show: a held fragment joined with the recognizer's partial text.
    std::string display(std::string_view partial) const { return fragments_.display(partial); }
    // Ages a held fragment by a chunk of audio; publishes it alone when it has waited long enough.
    void advance(std::int64_t samples, bool speechInProgress);
    // A fragment or lines of the automatic-language filter are held.
    bool holds() const { return fragments_.pending.has_value() || !sticky_.held.empty(); }
    // At stop: lines still held by the filter are dropped, a held fragment is published.
    void finish();

private:
    void routeAuto(const std::string& text);

    RecognitionRun& run_;
    LinePublisher& publisher_;
    DiagnosticLog& log_;
    FragmentMerger fragments_;
    StickyAutoFilter sticky_;
};

}  // namespace cantavo
