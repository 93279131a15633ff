#pragma once
// The statement tree of a template, from its chunks: the tags Jinja's chat templates use (if, for,
// set, macro, break, continue, generation) and their expressions. A tag that asks for another file
// is refused, as is one that nests too deeply or holds too long an expression.
#include <vector>

#include "platform/tokenizer/chattemplate/Lexer.h"
#include "platform/tokenizer/chattemplate/Syntax.h"

namespace cantavo::chattemplate {

// Throws TemplateError naming what it could not read and where.
NodePtr parse(std::vector<Chunk> chunks, int maxDepth);

}  // namespace cantavo::chattemplate
