#include "platform/apertium/ApertiumText.h"

#include <cctype>

#include "core/Text.h"

namespace cantavo::ApertiumText {
namespace {

bool reserved(char c) {
    switch (c) {
        case '\\':
        case '[':
        case ']':
        case '^':
        case '$':
        case '@':
        case '/':
        case '<':
        case '>':
        case '{':
        case '}': return true;
        default: return false;
    }
}

bool markOfWord(char c) { return c == '*' || c == '#' || c == '@'; }

bool blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// A stage starts with the program it runs; a quoted empty word ('' or "") names none.
bool namesProgram(const std::vector<std::string>& stage) { return !stage.empty() && !stage.front().empty(); }

// A byte of a word: an ASCII letter or digit, or a byte of a character beyond ASCII.
bool wordByte(char c) { return std::isalnum(static_cast<unsigned char>(c)) || static_cast<unsigned char>(c) >= 0x80; }

// Whether the "i" at `at` is the pronoun: no word byte before it, and after it the end, an
// apostrophe (typed or typographic: "i'm", "i’ll") or a character that is no word byte, though not
// the full stop of an abbreviation ("i.e.").
bool pronounAt(std::string_view text, std::size_t at) {
    if (at > 0 && wordByte(text[at - 1])) return false;
    const std::string_view after = text.substr(at + 1);
    if (after.empty() || after.front() == '\'' || after.starts_with("\xE2\x80\x99")) return true;
    if (wordByte(after.front())) return false;
    return !(after.size() > 1 && after.front() == '.' && std::isalpha(static_cast<unsigned char>(after[1])));
}

}  // namespace

std::string escaped(std::string_view text) {
    const std::string valid = text::validUtf8(text);
    std::string out;
    out.reserve(valid.size() + valid.size() / 8);
    for (char c : valid) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f) {
            out += ' ';
        } else {
            if (reserved(c)) out += '\\';
            out += c;
        }
    }
    return out;
}

std::string writtenEnglish(std::string_view text) {
    std::string out = text::validUtf8(text);
    bool started = false;  // a letter or digit has come
    for (std::size_t i = 0; i < out.size(); ++i) {
        const char c = out[i];
        if (!started && wordByte(c)) {
            started = true;
            if (c >= 'a' && c <= 'z') out[i] = static_cast<char>(c - 'a' + 'A');
        }
        if (c == 'i' && pronounAt(out, i)) out[i] = 'I';
    }
    return out;
}

std::string marker(std::uint64_t serial) { return "[cv:" + std::to_string(serial) + "]"; }

std::string plain(std::string_view output) {
    std::string out;
    out.reserve(output.size());
    int depth = 0;  // inside format blocks, which may nest ("[[...]]")
    for (std::size_t i = 0; i < output.size(); ++i) {
        const char c = output[i];
        if (c == '\\') {
            if (i + 1 < output.size()) {
                if (depth == 0) out += output[i + 1];
                ++i;
            }
            continue;
        }
        if (c == '[') {
            ++depth;
            continue;
        }
        if (c == ']' && depth > 0) {
            if (--depth == 0) out += ' ';  // a block stands between words
            continue;
        }
        if (depth > 0) continue;
        // A mark stands right before the word it marks.
        if (markOfWord(c) && i + 1 < output.size() && !blank(output[i + 1])) continue;
        out += c;
    }
    return text::collapsedWhiteSpace(text::validUtf8(out));
}

std::optional<std::string> answer(std::string_view segment, std::uint64_t serial) {
    const std::string open = marker(serial);
    if (!segment.starts_with(open)) return std::nullopt;
    return plain(segment.substr(open.size()));
}

std::optional<std::vector<std::vector<std::string>>> stages(std::string_view line, std::string_view generation) {
    std::vector<std::vector<std::string>> out(1);
    std::string word;
    bool inWord = false;  // a quoted empty argument is an argument too
    auto endWord = [&] {
        if (inWord) out.back().push_back(std::move(word));
        word.clear();
        inWord = false;
    };
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (c == '\'') {
            const auto close = line.find('\'', i + 1);
            if (close == std::string_view::npos) return std::nullopt;
            word.append(line.substr(i + 1, close - i - 1));
            inWord = true;
            i = close;
        } else if (c == '"') {
            const auto close = line.find('"', i + 1);
            if (close == std::string_view::npos) return std::nullopt;
            const auto quoted = line.substr(i + 1, close - i - 1);
            if (quoted.find_first_of("$`\\") != std::string_view::npos) return std::nullopt;
            word.append(quoted);
            inWord = true;
            i = close;
        } else if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            endWord();
        } else if (c == '|') {
            endWord();
            if (!namesProgram(out.back())) return std::nullopt;
            out.emplace_back();
        } else if (c == '$' && i + 1 < line.size() && (line[i + 1] == '1' || line[i + 1] == '2') && !inWord &&
                   (i + 2 == line.size() || std::string_view(" \t\n\r|").find(line[i + 2]) != std::string_view::npos)) {
            if (line[i + 1] == '1' && !generation.empty()) out.back().emplace_back(generation);
            ++i;
        } else if (std::string_view("$`;&<>(){}*?~#!\\[]=").find(c) != std::string_view::npos ||
                   static_cast<unsigned char>(c) < 0x20) {
            return std::nullopt;
        } else {
            word += c;
            inWord = true;
        }
    }
    endWord();
    if (!namesProgram(out.back())) return std::nullopt;
    return out;
}

std::vector<std::string> Segments::add(std::string_view bytes) {
    std::vector<std::string> out;
    for (char c : bytes) {
        if (c == '\0') {
            out.push_back(std::move(pending_));
            pending_.clear();
        } else {
            pending_ += c;
        }
    }
    return out;
}

}  // namespace cantavo::ApertiumText
