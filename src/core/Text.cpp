#include "core/Text.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>

#include <unicode/brkiter.h>
#include <unicode/bytestream.h>
#include <unicode/coll.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/ustring.h>
#include <unicode/utext.h>

#include "core/CodePoints.h"
#include "core/IcuText.h"

namespace cantavo::text {

using icutext::toUnicode;
using icutext::toUtf8;

std::size_t graphemeCount(std::string_view s) {
    if (s.empty()) return 0;
    if (std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        // ASCII: one character a byte, a carriage return and line feed together counting once.
        std::size_t count = s.size();
        for (std::size_t i = 1; i < s.size(); ++i) count -= (s[i - 1] == '\r' && s[i] == '\n') ? 1 : 0;
        return count;
    }
    UErrorCode status = U_ZERO_ERROR;
    thread_local std::unique_ptr<icu::BreakIterator> iterator(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (!iterator) return utf16Length(s);
    icu::UnicodeString u = toUnicode(s);
    iterator->setText(u);
    std::size_t count = 0;
    for (int32_t p = iterator->next(); p != icu::BreakIterator::DONE; p = iterator->next()) ++count;
    return count;
}

std::vector<std::string_view> graphemes(std::string_view s) {
    std::vector<std::string_view> out;
    if (s.empty()) return out;
    if (std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        // ASCII: one character a byte, except a carriage return and line feed together.
        for (std::size_t i = 0; i < s.size(); ++i) {
            const std::size_t length = s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n' ? 2 : 1;
            out.push_back(s.substr(i, length));
            i += length - 1;
        }
        return out;
    }
    UErrorCode status = U_ZERO_ERROR;
    thread_local std::unique_ptr<icu::BreakIterator> iterator(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    UText* utf8 = utext_openUTF8(nullptr, s.data(), static_cast<int64_t>(s.size()), &status);
    if (!iterator || U_FAILURE(status)) {
        // Without ICU's break data, one character per Unicode scalar.
        utext_close(utf8);
        codepoints::forEach(
            s, [&](UChar32, std::size_t start, std::size_t end) { out.push_back(s.substr(start, end - start)); });
        return out;
    }
    // Over UTF-8 text the iterator's positions are byte offsets.
    iterator->setText(utf8, status);
    int32_t start = iterator->first();
    for (int32_t end = iterator->next(); end != icu::BreakIterator::DONE; start = end, end = iterator->next()) {
        out.push_back(s.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)));
    }
    utext_close(utf8);
    return out;
}

std::size_t utf16Length(std::string_view s) { return static_cast<std::size_t>(toUnicode(s).length()); }

std::size_t utf16Offset(std::string_view s, std::size_t byteOffset) {
    if (byteOffset > s.size()) byteOffset = s.size();
    return utf16Length(s.substr(0, byteOffset));
}

std::size_t byteOffset(std::string_view s, std::size_t utf16Offset) {
    std::size_t units = 0;
    std::size_t i = 0;
    const auto length = static_cast<std::size_t>(codepoints::readableLength(s));
    while (i < length && units < utf16Offset) {
        const auto scalar = codepoints::scalarAt(s, i);
        units += (scalar.value >= 0x10000) ? 2 : 1;
        i = scalar.end;
    }
    return i;
}

std::string nfc(std::string_view s) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* normalizer = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status)) return std::string(s);
    icu::UnicodeString out = normalizer->normalize(toUnicode(s), status);
    return U_FAILURE(status) ? std::string(s) : toUtf8(out);
}

void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

namespace {

constexpr char32_t kFirstSyllable = 0xAC00;
constexpr char32_t kLastSyllable = 0xD7A3;

// A Hangul syllable's canonical decomposition is arithmetic: leading consonant, vowel, and the
// final consonant when there is one.
void appendHangulDecomposed(std::string& out, char32_t syllable) {
    const char32_t s = syllable - kFirstSyllable;
    appendUtf8(out, 0x1100 + s / 588);
    appendUtf8(out, 0x1161 + (s % 588) / 28);
    if (s % 28 != 0) appendUtf8(out, 0x11A7 + s % 28);
}

}  // namespace

std::string nfd(std::string_view s) {
    if (std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        return std::string(s);
    }
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* normalizer = icu::Normalizer2::getNFDInstance(status);
    if (U_FAILURE(status)) return validUtf8(s);
    // Most lyrics and captions are ASCII, Hangul syllables and characters that decomposition leaves
    // alone and that no neighbour reorders with (normalization-inert): those are written here, and
    // only the runs between them go through ICU. Every character written here has combining class 0
    // and a decomposition boundary before it, so decomposing the runs apart gives the same bytes as
    // decomposing the whole text.
    const auto length = static_cast<std::size_t>(codepoints::readableLength(s));
    std::string out;
    out.reserve(s.size() + s.size() / 2);
    std::size_t run = 0;  // where the run of characters still to decompose begins
    bool inRun = false;
    auto flush = [&](std::size_t end) {
        if (!inRun) return;
        inRun = false;
        icu::StringByteSink<std::string> sink(&out);
        UErrorCode runStatus = U_ZERO_ERROR;
        normalizer->normalizeUTF8(0, icu::StringPiece(s.data() + run, static_cast<int32_t>(end - run)), sink, nullptr,
                                  runStatus);
        if (U_FAILURE(runStatus)) status = runStatus;
    };
    for (std::size_t i = 0; i < length;) {
        const unsigned char byte = static_cast<unsigned char>(s[i]);
        if (byte < 0x80) {
            flush(i);
            out += static_cast<char>(byte);
            ++i;
            continue;
        }
        const auto scalar = codepoints::scalarAt(s, i);
        const auto c = static_cast<char32_t>(scalar.value);
        if (!scalar.wellFormed) {
            flush(i);
            out += "\xEF\xBF\xBD";
        } else if (c >= kFirstSyllable && c <= kLastSyllable) {
            flush(i);
            appendHangulDecomposed(out, c);
        } else if (normalizer->isInert(scalar.value)) {
            flush(i);
            out.append(s, i, scalar.end - i);
        } else if (!inRun) {
            inRun = true;
            run = i;
        }
        i = scalar.end;
    }
    flush(length);
    return U_FAILURE(status) ? validUtf8(s) : out;
}

namespace {

// The text with its ASCII capitals lowered, when every other character is one that `changes`
// (lower-casing or case folding, both without context for such characters) leaves as it is: most
// lyrics, whose Hangul, punctuation and other scripts have no case, pass. Nothing when some
// character would change or a sequence is ill-formed: the caller asks ICU then.
std::optional<std::string> loweredWhereOnlyAsciiChanges(std::string_view s, UProperty changes) {
    std::string out(s);
    const auto length = static_cast<std::size_t>(codepoints::readableLength(s));
    if (length < s.size()) return std::nullopt;
    for (std::size_t i = 0; i < length;) {
        char& byte = out[i];
        if (static_cast<unsigned char>(byte) < 0x80) {
            if (byte >= 'A' && byte <= 'Z') byte = static_cast<char>(byte - 'A' + 'a');
            ++i;
            continue;
        }
        const auto scalar = codepoints::scalarAt(s, i);
        if (!scalar.wellFormed) return std::nullopt;
        // The property is judged on the decomposed character: a composed one may come back
        // decomposed (ǰ folds to j and a combining caron), so only characters without a
        // decomposition are taken as they are.
        const bool syllable = scalar.value >= 0xAC00 && scalar.value <= 0xD7A3;
        if (!syllable && (u_hasBinaryProperty(scalar.value, changes) ||
                          u_getIntPropertyValue(scalar.value, UCHAR_NFD_QUICK_CHECK) != UNORM_YES)) {
            return std::nullopt;
        }
        i = scalar.end;
    }
    return out;
}

}  // namespace

std::string lowercased(std::string_view s) {
    if (auto fast = loweredWhereOnlyAsciiChanges(s, UCHAR_CHANGES_WHEN_LOWERCASED)) return std::move(*fast);
    return toUtf8(toUnicode(s).toLower(icu::Locale::getRoot()));
}

std::string caseFolded(std::string_view s) {
    if (auto fast = loweredWhereOnlyAsciiChanges(s, UCHAR_CHANGES_WHEN_CASEFOLDED)) return std::move(*fast);
    return toUtf8(toUnicode(s).foldCase());
}
std::string uppercased(std::string_view s) { return toUtf8(toUnicode(s).toUpper(icu::Locale::getRoot())); }

std::string trimmed(std::string_view s) {
    return std::string(codepoints::trimmedWhere(s, [](UChar32 c) { return u_isUWhiteSpace(c) != 0; }));
}

std::string trimmedBlanks(std::string_view s) {
    return std::string(codepoints::trimmedWhere(s, [](UChar32 c) { return u_isblank(c) != 0; }));
}

bool isValidUtf8(std::string_view s) {
    if (s.size() > static_cast<std::size_t>(INT32_MAX)) return false;
    for (std::size_t i = 0; i < s.size();) {
        if (static_cast<unsigned char>(s[i]) < 0x80) {  // plain ASCII needs no decoding
            ++i;
            continue;
        }
        const auto scalar = codepoints::scalarAt(s, i);
        if (!scalar.wellFormed) return false;
        i = scalar.end;
    }
    return true;
}

std::string collapsedWhiteSpace(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    bool space = false;
    codepoints::forEach(s, [&](UChar32 c, std::size_t start, std::size_t end) {
        if (u_isUWhiteSpace(c)) {
            space = !out.empty();
            return;
        }
        if (space) out += ' ';
        space = false;
        out.append(s.substr(start, end - start));
    });
    return out;
}

std::string validUtf8(std::string_view s) {
    if (isValidUtf8(s)) return std::string(s);
    const auto length = static_cast<std::size_t>(codepoints::readableLength(s));
    std::string out;
    out.reserve(s.size() + 8);
    for (std::size_t i = 0; i < length;) {
        const auto scalar = codepoints::scalarAt(s, i);
        if (scalar.wellFormed) out.append(s.substr(i, scalar.end - i));
        else out += "\xEF\xBF\xBD";
        i = scalar.end;
    }
    return out;
}

std::string format(const char* pattern, ...) {
    va_list args;
    va_start(args, pattern);
    va_list again;
    va_copy(again, args);
    const int length = std::vsnprintf(nullptr, 0, pattern, args);
    va_end(args);
    std::string out(length > 0 ? static_cast<std::size_t>(length) : 0, '\0');
    if (length > 0) std::vsnprintf(out.data(), out.size() + 1, pattern, again);
    va_end(again);
    return out;
}

std::string percentEncoded(std::string_view segment) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : segment) {
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                     c == '_' || c == '.' || c == '~';
        if (plain) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

std::string percentEncodedPath(std::string_view path) {
    std::string out;
    std::size_t start = 0;
    for (;;) {
        std::size_t end = path.find('/', start);
        out += percentEncoded(path.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) return out;
        out += '/';
        start = end + 1;
    }
}

namespace {

bool isAscii(std::string_view s) {
    for (char c : s) {
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    }
    return true;
}

// Turkish and Azerbaijani fold the capital I to a dotless i.
bool foldsDotlessI(const icu::Locale& locale) {
    return std::strcmp(locale.getLanguage(), "tr") == 0 || std::strcmp(locale.getLanguage(), "az") == 0;
}

char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Whether the text holds one of the characters whose case folding contains ASCII letters: ß (C3 9F),
// İ (C4 B0), ŉ (C5 89), ſ (C5 BF), ǰ (C7 B0), ẖ ẗ ẘ ẙ ẚ (E1 BA 96-9A), ẞ (E1 BA 9E), the Kelvin sign
// (E2 84 AA) and the Latin ligatures ﬀ to ﬆ (EF AC 80-86), as UTF-8.
bool holdsCharacterFoldingToAscii(std::string_view text) {
    const auto* b = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    for (std::size_t i = 0; i + 1 < n; ++i) {
        const unsigned char c = b[i];
        if (c < 0xC3) continue;
        const unsigned char d = b[i + 1];
        const unsigned char e = i + 2 < n ? b[i + 2] : 0;
        bool folds = (c == 0xC3 && d == 0x9F) || (c == 0xC4 && d == 0xB0) || (c == 0xC5 && (d == 0x89 || d == 0xBF)) ||
                     (c == 0xC7 && d == 0xB0) || (c == 0xE1 && d == 0xBA && ((e >= 0x96 && e <= 0x9A) || e == 0x9E)) ||
                     (c == 0xE2 && d == 0x84 && e == 0xAA) || (c == 0xEF && d == 0xAC && e >= 0x80 && e <= 0x86);
        if (folds) return true;
    }
    return false;
}

// The text folded as case-blind comparison needs it, in a buffer of the calling thread.
std::u16string_view folded(std::string_view text, bool turkic) {
    thread_local std::u16string utf16;
    thread_local std::u16string out;
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = 0;
    utf16.resize(text.size() + 1);
    u_strFromUTF8WithSub(reinterpret_cast<UChar*>(utf16.data()), static_cast<int32_t>(utf16.size()), &length,
                         text.data(), static_cast<int32_t>(text.size()), 0xFFFD, nullptr, &status);
    if (U_FAILURE(status)) return {};
    // Full folding lengthens a text at most threefold ("ΐ" folds to three units).
    out.resize(static_cast<std::size_t>(length) * 3 + 1);
    status = U_ZERO_ERROR;
    int32_t foldedLength = u_strFoldCase(reinterpret_cast<UChar*>(out.data()), static_cast<int32_t>(out.size()),
                                         reinterpret_cast<const UChar*>(utf16.data()), length,
                                         turkic ? U_FOLD_CASE_EXCLUDE_SPECIAL_I : U_FOLD_CASE_DEFAULT, &status);
    if (U_FAILURE(status)) return {};
    return std::u16string_view(out.data(), static_cast<std::size_t>(foldedLength));
}

}  // namespace

CaseBlindSearch::CaseBlindSearch(std::string_view part)
    : part_(part), asciiPart_(isAscii(part)), turkic_(foldsDotlessI(icu::Locale::getDefault())) {
    folded_ = std::u16string(folded(part, turkic_));
}

bool CaseBlindSearch::foundIn(std::string_view text) const {
    if (part_.empty()) return true;
    if (!turkic_ && asciiPart_) {
        // ASCII letters match where the text's own ASCII letters do (other bytes never equal
        // them); only the few characters that fold to ASCII letters need the full folding.
        if (part_.size() <= text.size()) {
            for (std::size_t i = 0; i + part_.size() <= text.size(); ++i) {
                std::size_t k = 0;
                while (k < part_.size() && asciiLower(text[i + k]) == asciiLower(part_[k])) ++k;
                if (k == part_.size()) return true;
            }
        }
        if (!holdsCharacterFoldingToAscii(text)) return false;
    }
    return folded(text, turkic_).find(folded_) != std::u16string_view::npos;
}

bool containsIgnoringCase(std::string_view text, std::string_view part) { return CaseBlindSearch(part).foundIn(text); }

std::string caseFoldedInLocale(std::string_view s) {
    const bool turkic = foldsDotlessI(icu::Locale::getDefault());
    // Turkish and Azerbaijani fold differently only the capital I and the dotted capital İ; İ
    // changes under folding, so only the plain I needs the full folding here.
    if (!turkic || s.find('I') == std::string_view::npos) {
        if (auto fast = loweredWhereOnlyAsciiChanges(s, UCHAR_CHANGES_WHEN_CASEFOLDED)) return std::move(*fast);
    }
    const std::u16string_view out = folded(s, turkic);
    return toUtf8(icu::UnicodeString(false, out.data(), static_cast<int32_t>(out.size())));
}

namespace {

// The user's locale's collator, none when ICU cannot make it. The "C" locale of a bare environment
// collates by code point, upper case first: people's order comes from the root collation then.
std::unique_ptr<icu::Collator> userCollator() {
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale locale = icu::Locale::getDefault();
    if (std::string_view(locale.getVariant()) == "POSIX") locale = icu::Locale::getRoot();
    std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(locale, status));
    if (U_FAILURE(status)) collator.reset();
    return collator;
}

}  // namespace

struct CaseBlindOrder::Impl {
    std::unique_ptr<icu::Collator> collator;
};

CaseBlindOrder::CaseBlindOrder() {
    auto impl = std::make_shared<Impl>();
    impl->collator = userCollator();
    if (impl->collator) impl->collator->setStrength(icu::Collator::SECONDARY);
    impl_ = std::move(impl);
}

bool CaseBlindOrder::before(std::string_view a, std::string_view b) const {
    if (!impl_->collator) return caseFolded(a) < caseFolded(b);
    UErrorCode status = U_ZERO_ERROR;
    const auto order = impl_->collator->compareUTF8(icu::StringPiece(a.data(), static_cast<int32_t>(a.size())),
                                                    icu::StringPiece(b.data(), static_cast<int32_t>(b.size())), status);
    return U_SUCCESS(status) && order == UCOL_LESS;
}

struct StandardOrder::Impl {
    std::unique_ptr<icu::Collator> collator;
};

StandardOrder::StandardOrder() {
    auto impl = std::make_shared<Impl>();
    impl->collator = userCollator();
    if (impl->collator) {
        UErrorCode status = U_ZERO_ERROR;
        impl->collator->setStrength(icu::Collator::TERTIARY);
        impl->collator->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
    }
    impl_ = std::move(impl);
}

bool StandardOrder::before(std::string_view a, std::string_view b) const {
    if (!impl_->collator) return caseFolded(a) < caseFolded(b);
    UErrorCode status = U_ZERO_ERROR;
    const auto order = impl_->collator->compareUTF8(icu::StringPiece(a.data(), codepoints::readableLength(a)),
                                                    icu::StringPiece(b.data(), codepoints::readableLength(b)), status);
    return U_SUCCESS(status) && order == UCOL_LESS;
}

std::string StandardOrder::key(std::string_view text) const {
    if (!impl_->collator) return caseFolded(text);
    const icu::UnicodeString u = toUnicode(text);
    std::string out(static_cast<std::size_t>(u.length()) * 4 + 16, '\0');
    int32_t length =
        impl_->collator->getSortKey(u, reinterpret_cast<uint8_t*>(out.data()), static_cast<int32_t>(out.size()));
    if (length > static_cast<int32_t>(out.size())) {
        out.resize(static_cast<std::size_t>(length));
        length = impl_->collator->getSortKey(u, reinterpret_cast<uint8_t*>(out.data()), length);
    }
    out.resize(length > 0 ? static_cast<std::size_t>(length) : 0);
    return out;
}

}  // namespace cantavo::text
