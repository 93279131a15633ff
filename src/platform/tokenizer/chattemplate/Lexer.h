#pragma once
// Reading a template's text: cut into text and tags, with Jinja's whitespace control and the
// model hub's settings (a block trims the line break after it and strips the indentation before
// it), and the inside of a tag cut into tokens.
#include <string>
#include <string_view>
#include <vector>

#include "platform/tokenizer/chattemplate/Syntax.h"

namespace cantavo::chattemplate {

struct Chunk {
    enum class Kind { text, output, statement };
    Kind kind;
    std::string text;  // text, or the inside of a tag
    int line;
};

// The text and the tags of a template, comments dropped. Throws TemplateError.
std::vector<Chunk> split(std::string_view source);
// The tokens of a tag's inside, ending with an end token; `line` is the tag's, for errors.
std::vector<Token> tokenize(std::string_view s, int line);

}  // namespace cantavo::chattemplate
