#include "language/TranscriptCorrector.h"

#include <algorithm>
#include <cctype>

#include <unicode/uchar.h>

#include "core/CodePoints.h"
#include "core/Regex.h"
#include "core/Text.h"
#include "language/KoreanNumerals.h"
#include "language/LanguagePack.h"

namespace cantavo {

// The vocabulary as one pattern, each term in a group of its own.
struct TranscriptCorrector::Terms {
    std::shared_ptr<const LanguagePack> pack;  // whose excluded short terms were left out
    std::vector<std::string> vocabulary;
    std::vector<std::string> terms;  // term of group i + 1
    std::unique_ptr<Regex> pattern;  // none when no term qualifies
};

namespace {

bool isWordCharacter(UChar32 c) {
    return (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_N_MASK)) != 0 && !codepoints::isHangul(c);
}

// A term as a pattern that also matches it with other spacing: a space between Hangul syllables
// may be there or not, and words may stand apart or together. Capitals make it case-blind.
std::string termPattern(const std::string& term) {
    std::string body;
    bool previousHangul = false;
    bool pendingSpace = false;
    bool hasUpper = false;
    UChar32 first = 0;
    UChar32 last = 0;
    codepoints::forEach(term, [&](UChar32 c, std::size_t start, std::size_t end) {
        if (u_isUWhiteSpace(c)) {
            pendingSpace = !body.empty();
            return;
        }
        if (first == 0) first = c;
        last = c;
        if (u_isupper(c)) hasUpper = true;
        const bool hangul = codepoints::isHangulSyllable(c);
        if (pendingSpace) {
            body += "\\s*";
        } else if (hangul && previousHangul) {
            body += "\\s?";
        }
        pendingSpace = false;
        previousHangul = hangul;
        if (c < 0x80 && !std::isalnum(static_cast<unsigned char>(c))) body += '\\';
        body.append(term, start, end - start);
    });
    std::string pattern;
    if (isWordCharacter(first)) pattern += "(?<![\\p{L}\\p{N}])";
    if (codepoints::isHangulSyllable(first)) pattern += "(?<![가-힣])";
    pattern += hasUpper ? "(?i:" + body + ")" : body;
    if (isWordCharacter(last)) pattern += "(?![\\p{L}\\p{N}])";
    return pattern;
}

}  // namespace

TranscriptCorrector::TranscriptCorrector() : pack_(std::make_shared<const LanguagePack>()) {}
TranscriptCorrector::TranscriptCorrector(std::shared_ptr<const ScriptureSteps> scripture)
    : pack_(std::make_shared<const LanguagePack>()), scripture_(std::move(scripture)) {}
TranscriptCorrector::~TranscriptCorrector() = default;
TranscriptCorrector::TranscriptCorrector(const TranscriptCorrector&) = default;
TranscriptCorrector& TranscriptCorrector::operator=(const TranscriptCorrector&) = default;
TranscriptCorrector::TranscriptCorrector(TranscriptCorrector&&) noexcept = default;
TranscriptCorrector& TranscriptCorrector::operator=(TranscriptCorrector&&) noexcept = default;

void TranscriptCorrector::setVocabulary(std::vector<std::string> terms) {
    CANTAVO_ASSERT_ON(thread_);
    // Terms come from outside (the user's text, a settings file, a sermon prep): bytes that are not
    // UTF-8 become U+FFFD here, as a line's do, so that no term can put invalid bytes into a line
    // or a recognizer session.
    for (auto& term : terms) term = text::validUtf8(term);
    vocabulary_ = std::move(terms);
}

void TranscriptCorrector::setPack(std::shared_ptr<const LanguagePack> pack) {
    CANTAVO_ASSERT_ON(thread_);
    pack_ = pack ? std::move(pack) : std::make_shared<const LanguagePack>();
}

std::string TranscriptCorrector::applyVocabulary(const std::string& text,
                                                 const std::shared_ptr<const LanguagePack>& pack) {
    if (!terms_ || terms_->pack != pack || terms_->vocabulary != vocabulary_) {
        auto terms = std::make_shared<Terms>();
        terms->pack = pack;
        terms->vocabulary = vocabulary_;
        std::vector<std::string> chosen;
        for (const auto& raw : vocabulary_) {
            std::string term = text::trimmed(raw);
            if (text::graphemeCount(term) < 2) continue;
            if (std::find(pack->excludedShortTerms.begin(), pack->excludedShortTerms.end(), term) !=
                pack->excludedShortTerms.end()) {
                continue;
            }
            if (std::find(chosen.begin(), chosen.end(), term) == chosen.end()) chosen.push_back(term);
        }
        // Longer terms first, so that a term inside another does not cut it up.
        std::stable_sort(chosen.begin(), chosen.end(),
                         [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
        std::string alternatives;
        for (const auto& term : chosen) {
            if (!alternatives.empty()) alternatives += '|';
            alternatives.append("(").append(termPattern(term)).append(")");
        }
        if (!chosen.empty()) {
            try {
                terms->pattern = std::make_unique<Regex>(alternatives, RegexOptions{false, Regex::kOutsideTimeLimit});
                terms->terms = std::move(chosen);
            } catch (const Error&) {
                terms->pattern.reset();
            }
        }
        terms_ = std::move(terms);
    }
    if (!terms_->pattern) return text;

    std::string out;
    std::size_t copied = 0;
    for (const auto& match : terms_->pattern->allMatches(text)) {
        for (std::size_t g = 1; g <= terms_->terms.size(); ++g) {
            if (!match.has(g)) continue;
            const std::string& term = terms_->terms[g - 1];
            if (match.text(0) != term) {
                out.append(text, copied, match.start() - copied);
                out += term;
                copied = match.end();
            }
            break;
        }
    }
    if (copied == 0) return text;
    out.append(text, copied, std::string::npos);
    return out;
}

TranscriptCorrector::Corrected TranscriptCorrector::correctLine(const std::string& heard, double at) {
    CANTAVO_ASSERT_ON(thread_);
    // An engine's line may hold bytes that are not UTF-8: they are replaced once, here.
    const std::string text = text::validUtf8(heard);
    Corrected out;
    out.text = text;
    try {
        const auto pack = pack_;
        MatchBudget budget(LanguagePack::kLineBudget);
        const std::string ruled = pack->correctTerms(text, recent, &budget);
        out.text = ruled;
        const std::string named = applyVocabulary(ruled, pack);
        out.text = named;

        recent.push_back(named);
        const std::size_t keep = pack->topicLines();
        if (recent.size() > keep) recent.erase(recent.begin(), recent.end() - static_cast<std::ptrdiff_t>(keep));

        const std::string numbered = KoreanNumerals::normalize(named);
        out.text = numbered;
        const std::string proposed = pack->correctTerms(numbered, recent, &budget);
        out.text = proposed;
        if (!scripture_) return out;

        // The heard line and what the pack's own rules made of it account for the books a
        // line names; a book that only later steps brought in is put back as it was heard.
        std::set<int> accounted = scripture_->books(text, *pack);
        if (ruled != text) accounted.merge(scripture_->books(ruled, *pack));
        out.text = scripture_->dropUnexplained(text, accounted, proposed, *pack);

        std::set<int> explained = accounted;
        std::vector<std::string> forms = {named, numbered, proposed, out.text};
        for (std::size_t i = 0; i < forms.size(); ++i) {
            if (forms[i] == text || forms[i] == ruled || (i > 0 && forms[i] == forms[i - 1])) continue;
            explained.merge(scripture_->books(forms[i], *pack));
        }
        if (bible) {
            const auto passages = prep ? scripture_->passages(*prep) : std::vector<std::string>{};
            out.mentions = scripture_->hear(*bible, out.text, at, passages, text, explained);
        }
        if (auto reading = scripture_->readAloud(out.text, at, prep.get(), bible.get(), *pack)) {
            if (reading->repeats) {
                out.repeats = reading->match;
            } else {
                out.text = reading->text;
            }
        }
    } catch (const std::exception&) {
        // The line stays as the last step that ran left it.
    }
    return out;
}

}  // namespace cantavo
