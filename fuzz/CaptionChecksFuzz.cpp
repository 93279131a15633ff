// A chat model's answer as the caption checks read it. The model's answer is outside input: any
// bytes, however long or ill-formed. The input: the answer, then after a NUL byte the line it was
// asked to translate, then after another an earlier line. Every check answers, and every text it
// gives back is valid UTF-8.
#include <string>

#include "FuzzTarget.h"
#include "core/Text.h"
#include "language/LanguagePack.h"
#include "pipeline/checks/BorrowedWords.h"
#include "pipeline/checks/CaptionChecks.h"
#include "pipeline/checks/EnglishWords.h"
#include "pipeline/checks/ReferenceChecks.h"
#include "pipeline/translation/StandardEngine.h"

using namespace cantavo;

namespace {

// Each text a check returns comes through here, so a failure report names the check that made it,
// as `what`, rather than only the input.
void mustBeText(const std::string& text, const char* what) {
    if (!text::isValidUtf8(text)) fuzz::broken(std::string(what) + " gave text that is not UTF-8");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // `rest` shrinks with each takeField, so the order of these three reads sets which field is
    // which. The bytes "A\0B\0C\0D" give answer "A" and source "B", and leave "C\0D" as the
    // earlier line, its NUL included.
    std::string_view rest = fuzz::bytesOf(data, size);
    const std::string answer(fuzz::takeField(rest));
    const std::string source(fuzz::takeField(rest));
    const std::string earlier(rest);

    // Static, so the tables and the language pack are built on the first input and shared by all
    // later ones in the process.
    static const ReferenceChecks references(ReferenceChecks::bibleBooks());
    static const EnglishWords dictionary({"amen", "grace", "the", "lord", "said"});
    static const std::shared_ptr<const LanguagePack> pack =
        std::make_shared<const LanguagePack>(LanguagePack::openBuiltIn());

    // Later checks get either this cleaned caption or the raw answer, so both forms are exercised.
    const std::string caption = CaptionChecks::clean(answer);
    mustBeText(caption, "clean");
    mustBeText(CaptionChecks::collapseLoops(answer), "collapseLoops");
    // The results of these calls are dropped: the test is that they return at all on such input.
    CaptionChecks::usable(caption, source);
    CaptionChecks::endsKoreanSentence(answer);
    CaptionChecks::addsLineBreaks(source, answer);
    CaptionChecks::dropsName(caption, source);
    // The fixed sentence names John 3:16 in Korean, so the checks have a well-formed reference
    // among the recent lines even when the input is noise.
    const std::vector<std::string> recent = {earlier, "오늘 우리가 함께 읽을 말씀은 요한복음 3장 16절입니다"};
    const std::vector<CaptionWords::CaptionPair> pairs = {{source, earlier}, {earlier, caption}};
    // Two targets by two source settings: the leak checks run four times an input, while the
    // checks below the inner loop take no source setting and run twice.
    for (auto target : {TargetLanguage::english, TargetLanguage::korean}) {
        for (auto from : {SourceLanguage::autoDetect, SourceLanguage::koreanInterpreted}) {
            CaptionChecks::spokenLanguage(from, source);
            const CaptionChecks::LeakContext line{source, from, target, earlier, recent, pairs};
            CaptionChecks::leakChecks(caption, line);
        }
        BorrowedWords::borrowsFromUnrelated(caption, source, pairs, target);
        BorrowedWords::borrowsFromRecent(caption, source, recent, target);
        if (auto word = BorrowedWords::borrowedInterpreterWord(caption, recent, target, source, &dictionary))
            mustBeText(*word, "borrowedInterpreterWord");
        mustBeText(references.restoreReference(caption, source, target, recent, recent), "restoreReference");
        references.addsBookName(caption, source, target, recent, recent);
        references.changesReference(caption, source, target, recent);
    }
    if (pack) mustBeText(BorrowedWords::interpreterWordSupport(source, earlier, *pack), "interpreterWordSupport");

    mustBeText(references.withoutVerseNumber(caption, source).caption, "withoutVerseNumber");
    ReferenceChecks::inventsVerse(caption, source);
    for (const auto& sentence : ReferenceChecks::sentences(answer)) mustBeText(sentence, "sentences");
    ReferenceChecks::lineNumbers(answer);
    // Chapters and verses are read from the same source that is passed on with them, so the three
    // arguments belong together.
    const auto chapters = ReferenceChecks::chapters(source);
    const auto verses = ReferenceChecks::verses(source);
    if (auto said = ReferenceChecks::spokenReferenceText(source, chapters, verses))
        mustBeText(*said, "spokenReferenceText");
    references.mentions("John", std::string("3"), answer);
    mustBeText(StandardEngine::unescaped(answer), "unescaped");
    return 0;
}
