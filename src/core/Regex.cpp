#include "core/Regex.h"

#include <cctype>

#include <unicode/regex.h>
#include <unicode/unistr.h>

namespace cantavo {
namespace {

icu::UnicodeString toUnicode(std::string_view s) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
}

std::string toUtf8(const icu::UnicodeString& u) {
    std::string out;
    u.toUTF8String(out);
    return out;
}

// Maps UTF-16 offsets of a converted text back to UTF-8 byte offsets.
class OffsetMap {
public:
    explicit OffsetMap(const icu::UnicodeString& u) {
        offsets_.resize(static_cast<std::size_t>(u.length()) + 1);
        std::size_t bytes = 0;
        for (int32_t i = 0; i < u.length();) {
            UChar32 c = u.char32At(i);
            int32_t units = U16_LENGTH(c);
            offsets_[static_cast<std::size_t>(i)] = bytes;
            if (units == 2) offsets_[static_cast<std::size_t>(i) + 1] = bytes;
            bytes += c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
            i += units;
        }
        offsets_[static_cast<std::size_t>(u.length())] = bytes;
    }
    std::size_t operator[](int32_t utf16) const { return offsets_[static_cast<std::size_t>(utf16)]; }

private:
    std::vector<std::size_t> offsets_;
};

void check(UErrorCode status) {
    if (status == U_REGEX_TIME_OUT || status == U_REGEX_STACK_OVERFLOW) throw Regex::TimedOut();
    if (U_FAILURE(status)) throw Error(std::string("Regular expression failed: ") + u_errorName(status));
}

}  // namespace

struct Regex::Impl {
    std::unique_ptr<icu::RegexPattern> pattern;
    Options options;

    std::unique_ptr<icu::RegexMatcher> matcher(const icu::UnicodeString& input) const {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::RegexMatcher> m(pattern->matcher(input, status));
        check(status);
        if (options.timeLimit > 0) {
            m->setTimeLimit(options.timeLimit, status);
            // A bounded backtracking stack as well: deep nesting fails instead of growing memory.
            m->setStackLimit(8 * 1024 * 1024, status);
            check(status);
        }
        return m;
    }

    // ICU's own replaceAll drops a time-out silently; this loop reports it.
    std::string replace(std::string_view text, std::string_view replacement, bool all) const {
        icu::UnicodeString input = toUnicode(text);
        icu::UnicodeString with = toUnicode(replacement);
        auto m = matcher(input);
        icu::UnicodeString out;
        UErrorCode status = U_ZERO_ERROR;
        while (m->find(status)) {
            check(status);
            m->appendReplacement(out, with, status);
            check(status);
            if (!all) break;
        }
        check(status);
        m->appendTail(out);
        return toUtf8(out);
    }

    Match makeMatch(icu::RegexMatcher& m, const icu::UnicodeString& input, const OffsetMap& map) const {
        Match match;
        UErrorCode status = U_ZERO_ERROR;
        int32_t groups = m.groupCount();
        for (int32_t g = 0; g <= groups; ++g) {
            int32_t s = m.start(g, status);
            int32_t e = m.end(g, status);
            check(status);
            if (s < 0) {
                match.groups.emplace_back(std::nullopt);
                match.texts.emplace_back();
            } else {
                match.groups.emplace_back(std::make_pair(map[s], map[e]));
                match.texts.push_back(toUtf8(input.tempSubStringBetween(s, e)));
            }
        }
        return match;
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

Regex::~Regex() = default;
Regex::Regex(Regex&&) noexcept = default;
Regex& Regex::operator=(Regex&&) noexcept = default;

struct Regex::Subject::Impl {
    icu::UnicodeString text;
};

Regex::Subject::Subject(std::string_view text) : impl_(std::make_unique<Impl>(Impl{toUnicode(text)})) {}
Regex::Subject::~Subject() = default;

bool Regex::search(std::string_view text) const { return search(Subject(text)); }

bool Regex::search(const Subject& text) const {
    auto m = impl_->matcher(text.impl_->text);
    UErrorCode status = U_ZERO_ERROR;
    bool found = m->find(0, status);
    check(status);
    return found;
}

bool Regex::fullMatch(std::string_view text) const {
    icu::UnicodeString input = toUnicode(text);
    auto m = impl_->matcher(input);
    UErrorCode status = U_ZERO_ERROR;
    bool found = m->matches(status);
    check(status);
    return found;
}

std::optional<Regex::Match> Regex::firstMatch(std::string_view text, std::size_t fromByte) const {
    icu::UnicodeString input = toUnicode(text);
    OffsetMap map(input);
    auto m = impl_->matcher(input);
    UErrorCode status = U_ZERO_ERROR;
    int32_t from = 0;
    if (fromByte > 0) from = toUnicode(text.substr(0, std::min(fromByte, text.size()))).length();
    if (!m->find(from, status)) {
        check(status);
        return std::nullopt;
    }
    check(status);
    return impl_->makeMatch(*m, input, map);
}

std::vector<Regex::Match> Regex::allMatches(std::string_view text) const {
    icu::UnicodeString input = toUnicode(text);
    OffsetMap map(input);
    auto m = impl_->matcher(input);
    std::vector<Match> out;
    UErrorCode status = U_ZERO_ERROR;
    while (m->find(status)) {
        check(status);
        out.push_back(impl_->makeMatch(*m, input, map));
    }
    check(status);
    return out;
}

std::string Regex::replaceAll(std::string_view text, std::string_view replacement) const {
    return impl_->replace(text, replacement, true);
}

std::string Regex::replaceFirst(std::string_view text, std::string_view replacement) const {
    return impl_->replace(text, replacement, false);
}

std::string Regex::escaped(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 8);
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // A backslash before any ASCII character other than a letter or digit takes it literally.
        if (byte < 0x80 && !std::isalnum(byte)) out += '\\';
        out += c;
    }
    return out;
}

std::size_t Regex::groupCount() const {
    icu::UnicodeString empty;
    auto m = impl_->matcher(empty);
    return static_cast<std::size_t>(m->groupCount());
}

std::string Regex::escape(std::string_view literal) {
    std::string out;
    out.reserve(literal.size());
    for (char c : literal) {
        auto u = static_cast<unsigned char>(c);
        if (u < 0x80 && std::ispunct(u)) out += '\\';
        out += c;
    }
    return out;
}

}  // namespace cantavo
