/*
 * Builds the sermon texts and language packs that several test files share. prepOf wraps bare
 * texts in a SermonPrep, packOf wraps one layer in a LanguagePack, and outline with outlinePack
 * give a full sermon and the pack that goes with it. The functions are inline so that more than
 * one test source can include them, and each call returns a fresh value that a test may change
 * freely.
 */
#pragma once
// A Korean sermon outline with its passages in Korean and English, and packs made in the tests.
#include <memory>
#include <string>

#include "language/LanguagePack.h"
#include "language/LanguagePackFile.h"
#include "sermon/SermonPrep.h"

namespace cantavo::testing {

// A prep of these texts, without date or group.
inline SermonPrep prepOf(std::string notes, std::string korean = "", std::string english = "") {
    SermonPrep prep;
    prep.notes = std::move(notes);
    prep.scriptureKorean = std::move(korean);
    prep.scriptureEnglish = std::move(english);
    return prep;
}

// A pack of one layer.
inline std::shared_ptr<const LanguagePack> packOf(LanguagePackFile::Layer layer) {
    LanguagePackFile::Contents contents;
    contents.id = "test";
    contents.version = "1.0";
    // Replaces whatever name the caller gave the layer. The layer is taken by value, so the
    // caller's own copy keeps its name.
    layer.name = "core";
    contents.layers.push_back(std::move(layer));
    return std::make_shared<const LanguagePack>(contents, LanguagePack::Source::builtIn);
}

// The pack the outline is prepared with: Bible-name and sermon notes and two vocabulary terms.
inline std::shared_ptr<const LanguagePack> outlinePack() {
    LanguagePackFile::Layer layer;
    layer.bibleNameNotes = {{"니고데모", "니고데모 = Nicodemus"}};
    // Keys are regular expressions. The first matches both 거듭나 and 거듭남. The second matches the
    // single syllable 성, and just where a blank precedes it and 령 follows, as in 물과 성령으로; the
    // lookarounds take no characters themselves.
    layer.sermonNotes = {{"거듭[나남]", "거듭나다 = be born again"}, {"(?<=\\s)성(?=령)", "one syllable"}};
    layer.vocabulary = {"하나님", "성령"};
    return packOf(layer);
}

inline SermonPrep outline() {
    SermonPrep prep;
    // The notes mix styles on purpose of coverage: points marked 1., 2), 셋째: and ④, and terms
    // joined by =, → and ->. One term, grace = 은혜, has its English side first. Changing a line
    // here changes the findings that other tests expect word for word.
    prep.notes = R"(**설교 제목: 거듭남의 은혜**
본문: 요한복음 3:1-8
설교: 김은혜 담임목사

서론
니고데모는 바리새인이요 유대인의 지도자였다.
Nicodemus 는 밤에 예수님을 찾아왔다.

1. 거듭나야 하나님 나라를 본다
2) 물과 성령으로 나는 것
셋째: 바람처럼 임하시는 성령
④ 오늘 우리의 거듭남

용어
거듭남 = born again
바리새인 → Pharisee
grace = 은혜
- 칭의 -> justification

Chorus
주님의 은혜 넘치네
적용: born again 의 삶은 매일 grace 를 누리는 삶이다. Romans 8장 말씀처럼 Spirit 안에서.
)";
    // The second passage has a bracketed short reference and both its verses on one line, unlike
    // the first, so both layouts are parsed from one text.
    prep.scriptureKorean = R"(요한복음 3:1-8
1 그런데 바리새인 중에 니고데모라 하는 사람이 있으니 유대인의 관원이라
2 그가 밤에 예수께 와서 가로되 랍비여 우리가 당신은 하나님께로서 오신 선생인 줄 아나이다 하나님이 함께 하시지 아니하시면 당신의 행하시는 이 표적을 아무라도 할 수 없음이니이다
3 예수께서 대답하여 가라사대 진실로 진실로 네게 이르노니 사람이 거듭나지 아니하면 하나님의 나라를 볼 수 없느니라
4 니고데모가 가로되 사람이 늙으면 어떻게 날 수 있삽나이까 두번째 모태에 들어갔다가 날 수 있삽나이까
5 예수께서 대답하시되 진실로 진실로 네게 이르노니 사람이 물과 성령으로 나지 아니하면 하나님의 나라에 들어갈 수 없느니라
6 육으로 난 것은 육이요 성령으로 난 것은 영이니
7 내가 네게 거듭나야 하겠다 하는 말을 기이히 여기지 말라
8 바람이 임의로 불매 네가 그 소리를 들어도 어디서 오며 어디로 가는지 알지 못하나니 성령으로 난 사람도 다 그러하니라

[롬 8:1-2]
1 그러므로 이제 그리스도 예수 안에 있는 자에게는 결코 정죄함이 없나니 2 이는 그리스도 예수 안에 있는 생명의 성령의 법이 죄와 사망의 법에서 너를 해방하였음이라
)";
    // Covers the same ten verses as the Korean, 3:1-8 and 8:1-2, so each Korean verse has an
    // English one with its chapter and verse.
    prep.scriptureEnglish = R"(John 3:1-8
1 Now there was a man of the Pharisees named Nicodemus, a ruler of the Jews.
2 He came to Jesus by night and said to him, “Rabbi, we know that you are a teacher come from God, for no one can do these signs that you do, unless God is with him.”
3 Jesus answered him, “Most certainly I tell you, unless one is born anew, he can’t see God’s Kingdom.”
4 Nicodemus said to him, “How can a man be born when he is old? Can he enter a second time into his mother’s womb and be born?”
5 Jesus answered, “Most certainly I tell you, unless one is born of water and Spirit, he can’t enter into God’s Kingdom.
6 That which is born of the flesh is flesh. That which is born of the Spirit is spirit.
7 Don’t marvel that I said to you, ‘You must be born anew.’
8 The wind blows where it wants to, and you hear its sound, but don’t know where it comes from and where it is going. So is everyone who is born of the Spirit.”

Romans 8:1-2
1 There is therefore now no condemnation to those who are in Christ Jesus, who don’t walk according to the flesh, but according to the Spirit.
2 For the law of the Spirit of life in Christ Jesus made me free from the law of sin and of death.
)";
    return prep;
}

}  // namespace cantavo::testing
