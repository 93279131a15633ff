#include "engines/Recognizer.h"

namespace cantavo {

std::unique_ptr<RecognizerSession> Recognizer::openInterpreterSession(const std::vector<std::string>& vocabulary) {
    return openSession(std::string(rawValue(SourceLanguage::autoDetect)), vocabulary);
}

std::unique_ptr<RecognizerSession> Recognizer::openEnglishInterpreterSession(
    const std::vector<std::string>& vocabulary) {
    return openSession(std::string(rawValue(SourceLanguage::english)), vocabulary);
}

}  // namespace cantavo
