/*
 * Matches UTF-8 text with ICU, which works in UTF-16, and reports positions as byte offsets in the
 * caller's text. A call converts its text, borrows a matcher from Impl, runs it and checks the ICU
 * status; the matcher goes back to a small store when the call ends, even by an exception. Running
 * out of time, stack or match budget surfaces as TimedOut, other failures as Error. A Subject
 * keeps the converted text, so that several searches can share one conversion.
 */
#include "core/Regex.h"

#include <algorithm>
#include <cctype>
#include <mutex>

#include <unicode/regex.h>

#include "core/IcuText.h"

namespace cantavo {
namespace {

using icutext::toUnicode;
using icutext::toUtf8;

// A text as the match engine reads it, with the byte offset in the given text of each UTF-16 unit.
struct Input {
    explicit Input(std::string_view bytes) : bytes(bytes), text(toUnicode(bytes, &starts)) {}
    // Turns engine positions into byte positions: in "é1" the digit is unit 1 but starts at byte
    // 2, since "é" takes two bytes.
    std::size_t byteOffset(int32_t unit) const { return starts[static_cast<std::size_t>(unit)]; }
    // The first unit whose character starts at or after the byte.
    int32_t unitAt(std::size_t byte) const {
        auto it = std::lower_bound(starts.begin(), starts.end(), byte);
        return static_cast<int32_t>(it - starts.begin());
    }

    // A view, so the caller's text must outlive this. `starts` has to stay declared before `text`,
    // whose initialiser fills it.
    std::string_view bytes;
    std::vector<std::size_t> starts;
    icu::UnicodeString text;
};

// ICU's find() returns false both for "no match" and for a failure, so a false result means
// nothing until the status has been through here.
void check(UErrorCode status) {
    if (status == U_REGEX_TIME_OUT || status == U_REGEX_STACK_OVERFLOW || status == U_REGEX_STOPPED_BY_CALLER) {
        throw Regex::TimedOut();
    }
    if (U_FAILURE(status)) throw Error(std::string("Regular expression failed: ") + u_errorName(status));
}

// Called by the match engine once per unit of work.
UBool takeFromBudget(const void* context, int32_t) {
    auto* left = static_cast<std::int32_t*>(const_cast<void*>(context));
    // Returning false makes ICU stop with U_REGEX_STOPPED_BY_CALLER, which check() turns into
    // TimedOut. A budget of 3 allows two units of work and stops at the third.
    return --*left > 0;
}

}  // namespace

struct Regex::Impl {
    std::unique_ptr<icu::RegexPattern> pattern;
    Options options;

    // Making a matcher costs more than most matches of a short line, and a text read line by line
    // runs thousands of them: matchers are lent to one call at a time and kept for the next.
    // One that read a long text is let go (its backtracking stack may have grown with it).
    static constexpr std::size_t kSpares = 4;
    static constexpr int32_t kLongestKept = 4096;
    // Matching is const and may run on several threads at once, so the store is mutable and has
    // its own lock. The lock is held just to take or return a matcher, not while matching.
    mutable std::mutex spareMutex;
    mutable std::vector<std::unique_ptr<icu::RegexMatcher>> spares;

    // Returns the matcher in its destructor, so a throwing check() does not lose it. Copying is
    // ruled out, as two loans would return the same matcher.
    class Lent {
    public:
        Lent(const Impl& owner, std::unique_ptr<icu::RegexMatcher> m, int32_t length)
            : owner_(owner), matcher_(std::move(m)), length_(length) {}
        Lent(const Lent&) = delete;
        Lent& operator=(const Lent&) = delete;
        ~Lent() { owner_.giveBack(std::move(matcher_), length_); }
        icu::RegexMatcher* operator->() const { return matcher_.get(); }
        icu::RegexMatcher& operator*() const { return *matcher_; }

    private:
        const Impl& owner_;
        std::unique_ptr<icu::RegexMatcher> matcher_;
        int32_t length_;
    };

    // The matcher refers to `input` without copying it, so callers declare the text first and it
    // outlives the loan. A null budget means no limit on the units of work; one already spent
    // throws before any matching.
    Lent matcher(const icu::UnicodeString& input, std::int32_t* budget) const {
        if (budget && *budget <= 0) throw TimedOut();
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::RegexMatcher> m;
        {
            std::lock_guard lock(spareMutex);
            if (!spares.empty()) {
                m = std::move(spares.back());
                spares.pop_back();
            }
        }
        if (m) {
            // A spare still refers to the text of an earlier call, so it must be pointed at the
            // new one before use. Its time and stack limits stay in force, which is why they are
            // set just once, on creation.
            m->reset(input);
        } else {
            m.reset(pattern->matcher(input, status));
            check(status);
            if (options.timeLimit > 0) {
                m->setTimeLimit(options.timeLimit, status);
                // A bounded backtracking stack as well: deep nesting fails instead of growing memory.
                m->setStackLimit(8 * 1024 * 1024, status);
                check(status);
            }
        }
        if (budget) {
            m->setMatchCallback(takeFromBudget, budget, status);
            check(status);
        }
        return Lent(*this, std::move(m), input.length());
    }

    void giveBack(std::unique_ptr<icu::RegexMatcher> m, int32_t length) const {
        // Measured in UTF-16 units: a matcher that read 4096 is kept, one that read 4097 is freed.
        if (!m || length > kLongestKept) return;
        UErrorCode status = U_ZERO_ERROR;
        // Left in place, the callback would count down a variable of a finished call.
        m->setMatchCallback(nullptr, nullptr, status);  // the budget was the call's own
        if (U_FAILURE(status)) return;
        std::lock_guard lock(spareMutex);
        // With four spares in store, a fifth matcher is destroyed when `m` goes out of scope.
        if (spares.size() < kSpares) spares.push_back(std::move(m));
    }

    // ICU's own replaceAll drops a time-out silently; this loop reports it.
    std::string replace(std::string_view text, std::string_view replacement, bool all, std::int32_t* budget) const {
        // The replacement follows ICU's syntax: $1 inserts a group and a backslash takes the next
        // character literally.
        icu::UnicodeString input = toUnicode(text);
        icu::UnicodeString with = toUnicode(replacement);
        auto m = matcher(input, budget);
        icu::UnicodeString out;
        UErrorCode status = U_ZERO_ERROR;
        while (m->find(status)) {
            check(status);
            m->appendReplacement(out, with, status);
            check(status);
            if (!all) break;
        }
        check(status);
        // Adds what follows the last replacement. Replacing the first "-" of "a-b-c" by "+" leaves
        // "a+" in `out`, and the tail makes it "a+b-c". Without a match the tail is the whole
        // text.
        m->appendTail(out);
        return toUtf8(out);
    }

    Match makeMatch(icu::RegexMatcher& m, const Input& input) const {
        Match match;
        UErrorCode status = U_ZERO_ERROR;
        int32_t groups = m.groupCount();
        // Group 0 is the whole match and is not part of groupCount(), hence the <=.
        for (int32_t g = 0; g <= groups; ++g) {
            int32_t s = m.start(g, status);
            int32_t e = m.end(g, status);
            check(status);
            // A group that took no part starts at -1. It still gets an entry in both lists, so
            // that indexes stay group numbers: (a)|(b) on "b" gives no range for group 1 and 0 to
            // 1 for group 2.
            if (s < 0) {
                match.groups.emplace_back(std::nullopt);
                match.texts.emplace_back();
            } else {
                const std::size_t from = input.byteOffset(s);
                const std::size_t to = input.byteOffset(e);
                match.groups.emplace_back(std::make_pair(from, to));
                // Cut from the original bytes rather than converted back, so the text agrees with
                // the offsets, even where the input was not valid UTF-8.
                match.texts.emplace_back(input.bytes.substr(from, to - from));
            }
        }
        return match;
    }

    std::vector<Match> allMatches(const Input& input, MatchBudget* budget) const {
        auto m = matcher(input.text, unitsLeft(budget));
        std::vector<Match> out;
        UErrorCode status = U_ZERO_ERROR;
        while (m->find(status)) {
            check(status);
            out.push_back(makeMatch(*m, input));
        }
        // The loop also ends when a limit is hit; the matches found so far are then discarded by
        // the exception instead of passing for the full list.
        check(status);
        return out;
    }
};

Regex::Regex(std::string_view pattern, Options options) : pattern_(pattern), impl_(std::make_unique<Impl>()) {
    impl_->options = options;
    UParseError parseError{};
    UErrorCode status = U_ZERO_ERROR;
    uint32_t flags = options.caseInsensitive ? UREGEX_CASE_INSENSITIVE : 0;
    impl_->pattern.reset(icu::RegexPattern::compile(toUnicode(pattern), flags, parseError, status));
    if (U_FAILURE(status)) {
        throw SyntaxError("The pattern \"" + pattern_ + "\" does not compile (" + u_errorName(status) + " at offset " +
                          std::to_string(parseError.offset) + ").");
    }
}

// Defaulted here, where Impl is a complete type, as the unique_ptr needs.
Regex::~Regex() = default;
Regex::Regex(Regex&&) noexcept = default;
Regex& Regex::operator=(Regex&&) noexcept = default;

// The bytes are kept with their converted form, which refers to them for the offsets of matches.
struct Regex::Subject::Impl {
    // Must stay declared before `input`, which is built from it and keeps a view of it.
    std::string bytes;
    Input input;
    explicit Impl(std::string_view text) : bytes(text), input(bytes) {}
};

Regex::Subject::Subject(std::string_view text) : impl_(std::make_unique<Impl>(text)) {}
Regex::Subject::~Subject() = default;

bool Regex::search(std::string_view text, MatchBudget* budget) const { return search(Subject(text), budget); }

bool Regex::search(const Subject& text, MatchBudget* budget) const {
    auto m = impl_->matcher(text.impl_->input.text, unitsLeft(budget));
    UErrorCode status = U_ZERO_ERROR;
    // The form with a start index resets the matcher and searches from there.
    bool found = m->find(0, status);
    check(status);
    return found;
}

bool Regex::fullMatch(std::string_view text, MatchBudget* budget) const {
    icu::UnicodeString input = toUnicode(text);
    auto m = impl_->matcher(input, unitsLeft(budget));
    UErrorCode status = U_ZERO_ERROR;
    bool found = m->matches(status);
    check(status);
    return found;
}

std::optional<Regex::Match> Regex::firstMatch(std::string_view text, std::size_t fromByte, MatchBudget* budget) const {
    Input input(text);
    auto m = impl_->matcher(input.text, unitsLeft(budget));
    UErrorCode status = U_ZERO_ERROR;
    // The start is a byte offset; one in the middle of a character moves on to the next character.
    if (!m->find(input.unitAt(fromByte), status)) {
        check(status);
        return std::nullopt;
    }
    check(status);
    return impl_->makeMatch(*m, input);
}

std::vector<Regex::Match> Regex::allMatches(std::string_view text, MatchBudget* budget) const {
    return impl_->allMatches(Input(text), budget);
}

std::vector<Regex::Match> Regex::allMatches(const Subject& text, MatchBudget* budget) const {
    return impl_->allMatches(text.impl_->input, budget);
}

std::string Regex::replaceAll(std::string_view text, std::string_view replacement, MatchBudget* budget) const {
    return impl_->replace(text, replacement, true, unitsLeft(budget));
}

std::string Regex::replaceFirst(std::string_view text, std::string_view replacement, MatchBudget* budget) const {
    return impl_->replace(text, replacement, false, unitsLeft(budget));
}

std::size_t Regex::groupCount() const {
    icu::UnicodeString empty;
    // The count belongs to the pattern, so an empty text will do; group 0 is not included.
    auto m = impl_->matcher(empty, nullptr);
    return static_cast<std::size_t>(m->groupCount());
}

std::string Regex::escape(std::string_view literal) {
    std::string out;
    out.reserve(literal.size());
    for (char c : literal) {
        // isalnum() is undefined for negative values, which a plain char may hold. Bytes from 0x80
        // up pass unchanged, so multi-byte characters stay whole: "a.é" becomes "a\.é".
        auto u = static_cast<unsigned char>(c);
        // A backslash before any ASCII character other than a letter or digit takes it literally.
        if (u < 0x80 && !std::isalnum(u)) out += '\\';
        out += c;
    }
    return out;
}

}  // namespace cantavo
