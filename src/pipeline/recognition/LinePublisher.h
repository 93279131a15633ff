#pragma once
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "language/Languages.h"
#include "language/ScriptureSteps.h"
#include "log/DiagnosticLog.h"
#include "pipeline/recognition/RecognitionRun.h"

namespace cantavo {

class ScriptureMatcher;
class TranscriptCorrector;

// What becomes of a line once the assembler has decided that it is the preacher's, and of the
// words it has decided are the interpreter's. A line is corrected, given its language and the
// language to translate it into, and emitted as a line event, shown untranslated or to be
// translated, or withheld when it only reads a Bible verse already shown; the verses heard in it
// follow it. The interpreter's words become interpreter events, except that a short English
// greeting before the run's first line is shown as the preacher's own.
class LinePublisher {
public:
    LinePublisher(RecognitionRun& run, TranscriptCorrector& corrector, DiagnosticLog& log);
    ~LinePublisher();
    LinePublisher(const LinePublisher&) = delete;
    LinePublisher& operator=(const LinePublisher&) = delete;

    // A new run: no line published yet, no greeting shown.
    void startRun();
    // The scripture matcher of the run's lines, or none; the corrector recognises verses with it.
    void setScripture(std::shared_ptr<ScriptureMatcher> scripture);

    // One line of the preacher.
    void publish(const std::string& text);
    // English words of the interpreter in a Korean sermon; `wholeUtterance` when they are all the
    // utterance held.
    void noteInterpretation(const std::string& text, bool wholeUtterance);
    // Korean words of the interpreter in an English sermon.
    void noteKoreanInterpretation(const std::string& text);

    // True when a language guess is sure the text is another language than English.
    static bool isNotEnglish(std::string_view text);

private:
    void showMentions(const std::vector<ScriptureMention>& mentions, const std::string& spoken, SourceLanguage source,
                      TargetLanguage target, double at);
    void emitLine(const std::string& text, const std::string& recognized, SourceLanguage source, TargetLanguage target,
                  double start, double end, bool translates);

    RecognitionRun& run_;
    TranscriptCorrector& corrector_;
    DiagnosticLog& log_;
    std::shared_ptr<ScriptureMatcher> scripture_;
    bool koreanPublished_ = false;             // a line has been published in this run
    std::vector<std::string> openingEnglish_;  // letter-only forms of the greetings shown as the preacher's
};

}  // namespace cantavo
