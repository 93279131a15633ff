/*
 * Holds four fixed texts as lists of numbered verses, each line pairing a Korean wording with its
 * English. Every table goes through lines(), which stamps one book and chapter on all entries and
 * counts the verse up from a starting number. Each public function keeps its list in a
 * function-local static and returns a const reference to it, and verses() joins copies of the
 * other four. An entry's place in its table is its verse number, so inserting, removing or
 * reordering entries renumbers the ones after it.
 */
#include "sermon/Liturgy.h"

#include <string>
#include <utility>

namespace cantavo::Liturgy {
namespace {

// The traditional Korean wordings of the creed and the Lord's Prayer, the Korean Revised Version
// (1961) of the two passages, and the World English Bible's English; all in the public domain.
std::vector<PreparedVerse> lines(const std::string& book, int chapter, int first,
                                 std::vector<std::pair<const char*, const char*>> texts) {
    std::vector<PreparedVerse> out;
    int verse = first;
    // The number is used first and then raised: a first of 26 with three entries gives 26, 27 and
    // 28. The English is an optional field of PreparedVerse, and each line here fills it.
    for (const auto& [korean, english] : texts) out.push_back({book, chapter, verse++, korean, std::string(english)});
    return out;
}

}  // namespace

// The creed has no chapters, so it carries 0. Its lines are clauses rather than whole sentences,
// and the two languages are linked just by standing in the same pair, so a split or merge has to
// be made on both sides.
const std::vector<PreparedVerse>& creed() {
    static const auto list = lines(
        "사도신경", 0, 1,
        {
            {"전능하사 천지를 만드신 하나님 아버지를 내가 믿사오며",
             "I believe in God, the Father almighty, creator of heaven and earth."},
            {"그 외아들 우리 주 예수 그리스도를 믿사오니", "I believe in Jesus Christ, his only Son, our Lord,"},
            {"이는 성령으로 잉태하사 동정녀 마리아에게 나시고",
             "who was conceived by the Holy Spirit and born of the Virgin Mary,"},
            {"본디오 빌라도에게 고난을 받으사 십자가에 못 박혀 죽으시고",
             "suffered under Pontius Pilate, was crucified, died, and was buried;"},
            {"장사한 지 사흘 만에 죽은 자 가운데서 다시 살아나시며", "on the third day he rose again from the dead;"},
            {"하늘에 오르사 전능하신 하나님 우편에 앉아 계시다가",
             "he ascended into heaven and is seated at the right hand of God the Father;"},
            {"저리로서 산 자와 죽은 자를 심판하러 오시리라",
             "from there he will come to judge the living and the dead."},
            {"성령을 믿사오며", "I believe in the Holy Spirit,"},
            {"거룩한 공회와 성도가 서로 교통하는 것과", "the holy catholic church, the communion of saints,"},
            {"죄를 사하여 주시는 것과 몸이 다시 사는 것과 영원히 사는 것을 믿사옵나이다",
             "the forgiveness of sins, the resurrection of the body, and the life everlasting."},
        });
    return list;
}

// Some entries hold two clauses in both languages: the seventh has temptation and deliverance from
// evil together. Splitting it would turn the closing line from 8 into 9.
const std::vector<PreparedVerse>& lordsPrayer() {
    static const auto list =
        lines("주기도문", 0, 1,
              {
                  {"하늘에 계신 우리 아버지여", "Our Father, who art in heaven,"},
                  {"이름이 거룩히 여김을 받으시오며", "hallowed be thy name;"},
                  {"나라이 임하옵시며", "thy kingdom come;"},
                  {"뜻이 하늘에서 이룬 것 같이 땅에서도 이루어지이다", "thy will be done on earth as it is in heaven."},
                  {"오늘날 우리에게 일용할 양식을 주옵시고", "Give us this day our daily bread;"},
                  {"우리가 우리에게 죄 지은 자를 사하여 준 것 같이 우리 죄를 사하여 주옵시고",
                   "and forgive us our trespasses, as we forgive those who trespass against us;"},
                  {"우리를 시험에 들게 하지 마옵시고 다만 악에서 구하옵소서",
                   "and lead us not into temptation, but deliver us from evil."},
                  {"대개 나라와 권세와 영광이 아버지께 영원히 있사옵나이다 아멘",
                   "For thine is the kingdom, and the power, and the glory, for ever and ever. Amen."},
              });
    return list;
}

// Adjacent string literals join into one, so the comma between the groups is what separates the
// Korean from the English. The quotation opened in verse 27 closes in verse 28, so neither line
// has balanced quotes alone.
const std::vector<PreparedVerse>& matthew26() {
    static const auto list = lines(
        "마태복음", 26, 26,
        {
            {"저희가 먹을 때에 예수께서 떡을 가지사 축복하시고 떼어 제자들을 주시며 가라사대 받아 먹으라 이것이 내 "
             "몸이니라 하시고",
             "As they were eating, Jesus took bread, gave thanks for it, and broke it. He gave to the disciples and "
             "said, "
             "“Take, eat; this is my body.”"},
            {"또 잔을 가지사 사례하시고 저희에게 주시며 가라사대 너희가 다 이것을 마시라",
             "He took the cup, gave thanks, and gave to them, saying, “All of you drink it,"},
            {"이것은 죄 사함을 얻게 하려고 많은 사람을 위하여 흘리는 바 나의 피 곧 언약의 피니라",
             "for this is my blood of the new covenant, which is poured out for many for the remission of sins.”"},
        });
    return list;
}

// Numbering starts at 23, so the third entry, about the cup after supper, is verse 25. An entry
// put in front of the first would also need a lower starting number.
const std::vector<PreparedVerse>& corinthians11() {
    static const auto list = lines(
        "고린도전서", 11, 23,
        {
            {"내가 너희에게 전한 것은 주께 받은 것이니 곧 주 예수께서 잡히시던 밤에 떡을 가지사",
             "For I received from the Lord that which also I delivered to you, that the Lord Jesus on the night in "
             "which "
             "he was betrayed took bread."},
            {"축사하시고 떼어 가라사대 이것은 너희를 위하는 내 몸이니 이것을 행하여 나를 기념하라 하시고",
             "When he had given thanks, he broke it and said, “Take, eat. This is my body, which is broken for you. Do "
             "this in memory of me.”"},
            {"식후에 또한 이와 같이 잔을 가지시고 가라사대 이 잔은 내 피로 세운 새 언약이니 이것을 행하여 마실 때마다 "
             "나를 기념하라 하셨으니",
             "In the same way he also took the cup after supper, saying, “This cup is the new covenant in my blood. Do "
             "this, as often as you drink, in memory of me.”"},
            {"너희가 이 떡을 먹으며 이 잔을 마실 때마다 주의 죽으심을 그가 오실 때까지 전하는 것이니라",
             "For as often as you eat this bread and drink this cup, you proclaim the Lord’s death until he comes."},
        });
    return list;
}

const std::vector<PreparedVerse>& verses() {
    // Building this list calls the four functions above, which builds any of their lists not yet
    // made. None of them may call verses() in turn, because re-entering a static's initialisation
    // is undefined behaviour.
    static const auto list = [] {
        std::vector<PreparedVerse> out;
        // The order fixes the index ranges: the creed takes 0 to 9, the Lord's Prayer 10 to 17,
        // Matthew 18 to 20 and Corinthians 21 to 24. The pointers refer to static lists, so they
        // stay valid throughout the loop.
        for (const auto* part : {&creed(), &lordsPrayer(), &matthew26(), &corinthians11()}) {
            out.insert(out.end(), part->begin(), part->end());
        }
        return out;
    }();
    return list;
}

}  // namespace cantavo::Liturgy
