/*
 * Supplies the defaults an engine inherits: both interpreter sessions become ordinary openSession
 * calls in one fixed language setting, and spokenLanguages maps a source to the languages an
 * engine can be checked against.
 */
#include "engines/Recognizer.h"

namespace cantavo {

std::unique_ptr<RecognizerSession> Recognizer::openInterpreterSession(const std::vector<std::string>& vocabulary) {
    return openSession(std::string(rawValue(SourceLanguage::autoDetect)), vocabulary);
}

std::unique_ptr<RecognizerSession> Recognizer::openEnglishInterpreterSession(
    const std::vector<std::string>& vocabulary) {
    return openSession(std::string(rawValue(SourceLanguage::english)), vocabulary);
}

void Recognizer::requireHearing(SourceLanguage) const {}

std::vector<std::string> Recognizer::spokenLanguages(SourceLanguage source) {
    const std::string english(rawValue(SourceLanguage::english));
    const std::string korean(rawValue(SourceLanguage::korean));
    switch (source) {
        case SourceLanguage::autoDetect: return {std::string(rawValue(SourceLanguage::autoDetect))};
        case SourceLanguage::english: return {english};
        case SourceLanguage::korean: return {korean};
        // The order carries meaning, as the preacher's language comes first: this source gives
        // "ko", "en-US", and the next one the reverse.
        case SourceLanguage::koreanInterpreted: return {korean, english};
        case SourceLanguage::englishInterpreted: return {english, korean};
    }
    // A value that matches no case is treated as auto-detect.
    return {std::string(rawValue(SourceLanguage::autoDetect))};
}

}  // namespace cantavo
