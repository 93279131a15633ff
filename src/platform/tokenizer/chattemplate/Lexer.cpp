/*
 * Cuts a template into tokens in two stages. split divides the source at "{{", "{%" and "{#" into
 * text, output and statement chunks, drops comments and settles the whitespace around tags.
 * tokenize breaks an expression or statement into names, numbers, strings and operators, and
 * closes the list with a default Token. Chunks carry the line they start on, and tokenize takes a
 * line number for its error messages.
 */
#include "platform/tokenizer/chattemplate/Lexer.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace cantavo::chattemplate {
namespace {

bool isSpaceOrTab(char c) { return c == ' ' || c == '\t'; }

}  // namespace

// Each round handles the text before the next tag, then the tag itself. The way a tag closes is
// remembered in two flags, which the next call of addText applies.
std::vector<Chunk> split(std::string_view source) {
    std::vector<Chunk> chunks;
    std::size_t at = 0;
    bool stripNext = false;    // a "-" closed the last tag
    bool trimNewline = false;  // a block or comment closed the last tag
    // Offsets only grow, so lines are counted once.
    std::size_t counted = 0;
    int line = 1;
    // Goes on counting from where the last call stopped, so offsets must be asked for in source
    // order, the start of the text before that of the tag after it. A smaller offset would get the
    // later line.
    auto lineAt = [&](std::size_t offset) {
        for (; counted < offset && counted < source.size(); ++counted) line += source[counted] == '\n';
        return line;
    };
    auto addText = [&](std::string text, std::size_t offset) {
        // A "-" removes all whitespace that follows, across lines, while a plain block or comment
        // removes a single newline, "\r\n" counting as one.
        if (stripNext) {
            std::size_t keep = 0;
            while (keep < text.size() && std::isspace(static_cast<unsigned char>(text[keep]))) ++keep;
            text.erase(0, keep);
        } else if (trimNewline) {
            if (text.starts_with("\r\n")) text.erase(0, 2);
            else if (text.starts_with("\n")) text.erase(0, 1);
        }
        // Cleared even when the text is empty, so a mark affects only the text up to the next tag
        // and never what lies beyond it.
        stripNext = trimNewline = false;
        if (!text.empty()) chunks.push_back({Chunk::Kind::text, std::move(text), lineAt(offset)});
    };
    while (at <= source.size()) {
        std::size_t open = source.find('{', at);
        // A brace not followed by "{", "%" or "#" is plain text, and the search moves on. A "{" as
        // the last character also ends up in the text.
        while (open != std::string_view::npos && open + 1 < source.size() && source[open + 1] != '{' &&
               source[open + 1] != '%' && source[open + 1] != '#')
            open = source.find('{', open + 1);
        if (open == std::string_view::npos || open + 1 >= source.size()) {
            addText(std::string(source.substr(at)), at);
            break;
        }
        char kind = source[open + 1];
        std::string before(source.substr(at, open - at));
        std::size_t inner = open + 2;
        char modifier = inner < source.size() ? source[inner] : '\0';
        // A "-" strips all whitespace before the tag and a "+" keeps the indentation. Both are
        // skipped so that they do not become part of the content.
        if (modifier == '-') {
            while (!before.empty() && std::isspace(static_cast<unsigned char>(before.back()))) before.pop_back();
            ++inner;
        } else if (modifier == '+') {
            ++inner;
        } else if (kind != '{') {
            // A block alone on its line loses the line's indentation.
            std::size_t lineStart = before.find_last_of('\n');
            std::size_t from = lineStart == std::string::npos ? 0 : lineStart + 1;
            bool onlyIndent =
                std::all_of(before.begin() + static_cast<std::ptrdiff_t>(from), before.end(), isSpaceOrTab);
            // Without a newline in `before`, the tag starts its line only at the very beginning of
            // the source. In "{{ a }} {% if b %}" the space follows another tag and is kept.
            if (onlyIndent && (lineStart != std::string::npos || at == 0)) before.erase(from);
        }
        addText(std::move(before), at);
        std::string close = kind == '{' ? "}}" : kind == '%' ? "%}" : "#}";
        // Find the closing mark outside of string literals.
        std::size_t end = inner;
        char quote = 0;
        for (; end + 1 < source.size(); ++end) {
            char c = source[end];
            // Quotes mean nothing in a comment, so an apostrophe there does not hide the closing
            // mark.
            if (kind == '#') {
                if (source.compare(end, 2, close) == 0) break;
                continue;
            }
            if (quote) {
                // Skips the escaped character, so that \" does not end the literal. A closing mark
                // inside quotes, as in {{ "}}" }}, is passed over.
                if (c == '\\') ++end;
                else if (c == quote) quote = 0;
                continue;
            }
            if (c == '"' || c == '\'') quote = c;
            else if (source.compare(end, 2, close) == 0) break;
        }
        if (end + 1 >= source.size()) fail("leaves a tag open at line " + std::to_string(lineAt(open)));
        std::size_t contentEnd = end;
        bool stripAfter = false, keepNewline = false;
        // The check against `inner` keeps a "-" from being used twice: in "{{-}}" it already
        // belongs to the opening mark and the content is empty.
        if (contentEnd > inner && source[contentEnd - 1] == '-') {
            stripAfter = true;
            --contentEnd;
        } else if (contentEnd > inner && source[contentEnd - 1] == '+') {
            keepNewline = true;
            --contentEnd;
        }
        if (kind != '#')
            chunks.push_back({kind == '{' ? Chunk::Kind::output : Chunk::Kind::statement,
                              std::string(source.substr(inner, contentEnd - inner)), lineAt(open)});
        at = end + 2;
        stripNext = stripAfter;
        // Output tags keep the newline after them, as it is part of the rendered text. A "+"
        // before the closing mark keeps it for blocks and comments too.
        trimNewline = !stripAfter && !keepNewline && kind != '{';
        if (at == source.size()) break;
    }
    return chunks;
}

// All errors name the line passed in, even when the text spans several lines, as newlines are
// skipped like other whitespace.
std::vector<Token> tokenize(std::string_view s, int line) {
    std::vector<Token> tokens;
    std::size_t i = 0;
    auto where = [&] { return " at line " + std::to_string(line); };
    while (i < s.size()) {
        char c = s[i];
        if (std::isspace(static_cast<unsigned char>(c))) {
            ++i;
            continue;
        }
        Token token;
        if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
            std::size_t start = i;
            while (i < s.size() && (std::isalnum(static_cast<unsigned char>(s[i])) || s[i] == '_')) ++i;
            token.kind = Token::Kind::name;
            token.text = std::string(s.substr(start, i - start));
        } else if (std::isdigit(static_cast<unsigned char>(c))) {
            std::size_t start = i;
            while (i < s.size() && (std::isdigit(static_cast<unsigned char>(s[i])) || s[i] == '_')) ++i;
            bool real = false;
            // The point belongs to the number only when a digit follows. In "1.x" the number ends
            // at 1 and the point becomes an operator.
            if (i + 1 < s.size() && s[i] == '.' && std::isdigit(static_cast<unsigned char>(s[i + 1]))) {
                real = true;
                ++i;
                while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i;
            }
            std::string digits;
            // Underscores only group digits, and from_chars would stop at them: "1_000" is read as
            // 1000.
            for (char d : s.substr(start, i - start)) {
                if (d != '_') digits += d;
            }
            if (real) {
                token.kind = Token::Kind::number;
                // In the template's own form whatever the user's locale (strtod would read
                // "2.5" as 2 where a comma comes before the decimals).
                auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), token.number);
                if (error != std::errc()) fail("holds a number too large" + where());
            } else {
                token.kind = Token::Kind::integer;
                auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), token.integer);
                // Reached when the digits do not fit the integer type; the template is refused
                // rather than given a wrong value.
                if (error != std::errc()) fail("holds a number too large" + where());
            }
        } else if (c == '"' || c == '\'') {
            ++i;
            token.kind = Token::Kind::string;
            while (i < s.size() && s[i] != c) {
                if (s[i] == '\\' && i + 1 < s.size()) {
                    char e = s[++i];
                    switch (e) {
                        case 'n': token.text += '\n'; break;
                        case 't': token.text += '\t'; break;
                        case 'r': token.text += '\r'; break;
                        case '\\': token.text += '\\'; break;
                        case '\'': token.text += '\''; break;
                        case '"': token.text += '"'; break;
                        // An unknown escape keeps its backslash, so "\d" stays two characters.
                        default: token.text += '\\', token.text += e; break;
                    }
                    ++i;
                    continue;
                }
                token.text += s[i++];
            }
            // Also reached when a lone backslash ends the input, as there is no character left for
            // it to escape.
            if (i >= s.size()) fail("leaves a string open" + where());
            ++i;
        } else {
            // The order matters, as the first match wins: operators of two characters come before
            // their one-character beginnings, or "==" would be read as two "=".
            static const char* kOperators[] = {"==", "!=", "<=", ">=", "//", "**", "+", "-", "*", "/", "%", "~", "<",
                                               ">",  "(",  ")",  "[",  "]",  "{",  "}", ",", ":", ".", "|", "="};
            token.kind = Token::Kind::op;
            for (const char* op : kOperators) {
                if (s.compare(i, std::char_traits<char>::length(op), op) == 0) {
                    token.text = op;
                    break;
                }
            }
            // No operator matched, as with a "!" that has no "=" after it. Stopping here also
            // keeps the loop from standing still, since `i` moves by the length of the token.
            if (token.text.empty()) fail("holds an unexpected character '" + std::string(1, c) + "'" + where());
            i += token.text.size();
        }
        tokens.push_back(std::move(token));
    }
    // An end mark, present even for empty input, so the list is never empty.
    tokens.push_back(Token{});
    return tokens;
}

}  // namespace cantavo::chattemplate
