#include "pipeline/recognition/SpeechAccounting.h"

#include "core/Text.h"

namespace cantavo {

std::string SpeechAccounting::Tally::summary() const {
    return text::format(
        "%.1f s speech in %d utterance%s: Korean %.1f s, interpreter %.1f s (%.1f s whole-English utterances), "
        "no line %.1f s",
        heard, utterances, utterances == 1 ? "" : "s", korean, interpreter, wholeEnglish, none);
}

std::optional<SpeechAccounting::Minute> SpeechAccounting::add(double speech, int koreanCharacters,
                                                              int interpreterCharacters, double koreanShare,
                                                              int minuteNow) {
    std::optional<Minute> finished;
    if (minuteNow != minuteIndex) {
        if (minute.utterances >= 1) finished = Minute{minuteIndex, minute};
        minute = Tally{};
        minuteIndex = minuteNow;
    }
    for (Tally* tally : {&minute, &session}) {
        tally->utterances += 1;
        tally->heard += speech;
        if (koreanCharacters > 0 && interpreterCharacters > 0) {
            tally->korean += speech * koreanShare;
            tally->interpreter += speech - speech * koreanShare;
        } else if (koreanCharacters > 0) {
            tally->korean += speech;
        } else if (interpreterCharacters > 0) {
            tally->interpreter += speech;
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
