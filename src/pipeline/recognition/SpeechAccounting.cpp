/*
 * Sorts each utterance's seconds of speech by what the utterance became, into two tallies at once:
 * one for the open minute and one for the run. A minute is closed by the first utterance that
 * arrives with another minute number, or by finish() at the end. The run's tally is not cleared
 * here, so a new run needs a fresh object.
 */
#include "pipeline/recognition/SpeechAccounting.h"

#include "core/Text.h"

namespace cantavo {

SpeechAccounting::Names SpeechAccounting::namesFor(SourceLanguage source) {
    switch (source) {
        case SourceLanguage::korean:
        case SourceLanguage::koreanInterpreted: return {"Korean", "English"};
        case SourceLanguage::english:
        case SourceLanguage::englishInterpreted: return {"English", "Korean"};
        case SourceLanguage::autoDetect: return {"speaker", "English"};
    }
    return {"speaker", "English"};
}

std::string SpeechAccounting::Tally::summary(SourceLanguage source) const {
    const Names names = namesFor(source);
    // The names are string views, which need not end in a null as %s requires, hence the copies;
    // these temporaries last until the call returns.
    return text::format("%.1f s speech in %d utterance%s: %s %.1f s, interpreter %.1f s (%.1f s whole-%s utterances), "
                        "no line %.1f s",
                        heard, utterances, utterances == 1 ? "" : "s", std::string(names.speaker).c_str(), korean,
                        interpreter, wholeEnglish, std::string(names.interpreter).c_str(), none);
}

std::optional<SpeechAccounting::Minute> SpeechAccounting::add(double speech, int koreanCharacters,
                                                              int interpreterCharacters, double koreanShare,
                                                              int minuteNow) {
    std::optional<Minute> finished;
    if (minuteNow != minuteIndex) {
        // Minutes without an utterance give no tally: going from minute 2 to minute 5 hands back
        // minute 2 only.
        if (minute.utterances >= 1) finished = Minute{minuteIndex, minute};
        minute = Tally{};
        minuteIndex = minuteNow;
    }
    for (Tally* tally : {&minute, &session}) {
        tally->utterances += 1;
        tally->heard += speech;
        if (koreanCharacters > 0 && interpreterCharacters > 0) {
            // With 4.0 s and a share of 0.75, the speaker gets 3.0 s and the interpreter the
            // remaining 1.0 s.
            tally->korean += speech * koreanShare;
            tally->interpreter += speech - speech * koreanShare;
        } else if (koreanCharacters > 0) {
            tally->korean += speech;
        } else if (interpreterCharacters > 0) {
            tally->interpreter += speech;
            // This is a part of the interpreter's seconds, not a further share of the speech
            // heard.
            tally->wholeEnglish += speech;
        } else {
            tally->none += speech;
        }
    }
    return finished;
}

SpeechAccounting::Finish SpeechAccounting::finish() {
    Finish out;
    if (minute.utterances >= 1) out.minute = Minute{minuteIndex, minute};
    minute = Tally{};
    if (session.utterances > 0) out.session = session;
    return out;
}

}  // namespace cantavo
