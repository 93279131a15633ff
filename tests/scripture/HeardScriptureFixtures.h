#pragma once
// A small Korean Bible the recogniser tests make (Korean Revised Version wording, public domain),
// opened together with the built-in English Bible, and a recogniser over it whose log lines the
// test reads back.
#include <memory>
#include <string>
#include <vector>

#include "ScriptureFixtures.h"
#include "scripture/BibleLibrary.h"
#include "scripture/HeardScripture.h"
#include "support/BuiltInPack.h"
#include "support/TempFolder.h"

namespace cantavo::testing {

inline std::vector<VerseRow> sermonRows() {
    return {
        {1, 1, 1, "태초에 하나님이 천지를 창조하시니라"},
        {1, 1, 2, "땅이 혼돈하고 공허하며 흑암이 깊음 위에 있고 하나님의 신은 수면에 운행하시니라"},
        {1, 1, 3, "하나님이 가라사대 빛이 있으라 하시매 빛이 있었고"},
        {19, 23, 1, "여호와는 나의 목자시니 내가 부족함이 없으리로다"},
        {19, 23, 2, "그가 나를 푸른 초장에 누이시며 쉴만한 물가으로 인도하시는도다"},
        {19, 23, 3, "내 영혼을 소생시키시고 자기 이름을 위하여 의의 길로 인도하시는도다"},
        {19, 23, 4,
         "내가 사망의 음침한 골짜기로 다닐지라도 해를 두려워하지 않을 것은 주께서 나와 함께 하심이라 "
         "주의 지팡이와 막대기가 나를 안위하시나이다"},
        {43, 3, 14, "모세가 광야에서 뱀을 든 것 같이 인자도 들려야 하리니"},
        {43, 3, 15, "이는 저를 믿는 자마다 영생을 얻게 하려 하심이니라"},
        {43, 3, 16,
         "하나님이 세상을 이처럼 사랑하사 독생자를 주셨으니 이는 저를 믿는 자마다 멸망치 않고 영생을 얻게 하려 "
         "하심이니라"},
        {43, 3, 17,
         "하나님이 그 아들을 세상에 보내신 것은 세상을 심판하려 하심이 아니요 저로 말미암아 세상이 구원을 받게 하려 "
         "하심이라"},
        {43, 3, 18,
         "저를 믿는 자는 심판을 받지 아니하는 것이요 믿지 아니하는 자는 하나님의 독생자의 이름을 믿지 아니하므로 벌써 "
         "심판을 받은 것이니라"},
        {43, 3, 19,
         "그 정죄는 이것이니 곧 빛이 세상에 왔으되 사람들이 자기 행위가 악하므로 빛보다 어두움을 더 사랑한 것이니라"},
        {43, 3, 20, "악을 행하는 자마다 빛을 미워하여 빛으로 오지 아니하나니 이는 그 행위가 드러날까 함이요"},
        {43, 3, 21, "진리를 좇는 자는 빛으로 오나니 이는 그 행위가 하나님 안에서 행한 것임을 나타내려 함이라 하시니라"},
        {45, 8, 1, "그러므로 이제 그리스도 예수 안에 있는 자에게는 결코 정죄함이 없나니"},
        {45, 8, 28,
         "우리가 알거니와 하나님을 사랑하는 자 곧 그 뜻대로 부르심을 입은 자들에게는 모든 것이 합력하여 선을 "
         "이루느니라"},
        {46, 13, 4,
         "사랑은 오래 참고 사랑은 온유하며 투기하는 자가 되지 아니하며 사랑은 자랑하지 아니하며 교만하지 아니하며"},
        {46, 13, 5, "무례히 행치 아니하며 자기의 유익을 구치 아니하며 성내지 아니하며 악한 것을 생각지 아니하며"},
        {66, 22, 21, "주 예수의 은혜가 모든 자들에게 있을지어다 아멘"},
    };
}

// A library of one Korean file in `folder` and the built-in English Bible.
inline std::shared_ptr<const BibleLibrary> sermonLibrary(const std::filesystem::path& folder,
                                                         const std::vector<VerseRow>& rows = sermonRows(),
                                                         bool english = true) {
    writeBible(folder / "개역한글.bdb", rows);
    return std::make_shared<const BibleLibrary>(
        std::vector<std::filesystem::path>{folder},
        english ? std::optional(BibleLibrary::builtInImage()) : std::optional(std::string_view("not a database")),
        [](const std::string&) {});
}

// A recogniser whose log lines are kept, reading references with the chapter counts of the pack
// carried in the executable.
struct Recogniser {
    std::shared_ptr<std::vector<std::string>> log = std::make_shared<std::vector<std::string>>();
    std::shared_ptr<HeardScripture> bible;

    Recogniser(std::shared_ptr<const BibleLibrary> library, bool queues, bool on = true)
        : bible(std::make_shared<HeardScripture>(std::move(library), on, std::nullopt, std::nullopt, queues,
                                                 builtInPack(),
                                                 [log = log](const std::string& line) { log->push_back(line); })) {}

    std::vector<HeardScripture::Mention> hear(const std::string& text, double at,
                                              const std::vector<std::string>& passages = {},
                                              std::optional<std::string> recognized = std::nullopt) {
        return bible->hear(text, at, passages, recognized, {});
    }
    // The log lines since the last call.
    std::vector<std::string> lines() { return std::exchange(*log, {}); }
};

}  // namespace cantavo::testing
