#pragma once
// A prepared sermon whose service passage is John 3:16, for the pipeline's tests.
#include <memory>
#include <string>

#include "language/LanguagePack.h"
#include "sermon/PreparedSermon.h"
#include "sermon/SermonPrep.h"

namespace cantavo::testing {

// John 3:16 in the Korean wording the prepared sermon holds, and as a recogniser hears it.
inline const std::string kJohn316 =
    "하나님이 세상을 이처럼 사랑하사 독생자를 주셨으니 이는 그를 믿는 자마다 멸망하지 않고 "
    "영생을 얻게 하려 하심이라";
inline const std::string kJohn316Heard =
    "하나님이 세상을 이처럼 사랑 하사 독생자를 주셨으니 이는 그를 믿는 자 마다 멸망치 않고 "
    "영생을 얻게 하려 하심이라";
inline const std::string kJohn316English =
    "For God so loved the world, that he gave his one and only Son, that "
    "whoever believes in him should not perish, but have eternal life.";

// The prepared sermon of a prep with John 3:16 pasted in Korean and, when `english`, in English.
inline std::shared_ptr<const PreparedSermon> john316Sermon(bool english) {
    SermonPrep prep;
    prep.scriptureKorean = "요 3:16\n16 " + kJohn316;
    if (english) prep.scriptureEnglish = "John 3:16\n16 " + kJohn316English;
    return std::make_shared<const PreparedSermon>(PreparedSermon::make(prep, LanguagePack()));
}

}  // namespace cantavo::testing
