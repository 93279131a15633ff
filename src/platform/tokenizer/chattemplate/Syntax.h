#pragma once
// What the lexer and the parser make of a template: the tokens of a tag, the expressions and the
// tree of statements the renderer runs.
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/tokenizer/ChatTemplate.h"
#include "platform/tokenizer/chattemplate/Value.h"

namespace cantavo::chattemplate {

[[noreturn]] inline void fail(const std::string& what) { throw TemplateError("The chat template " + what + "."); }

struct Token {
    enum class Kind { name, string, integer, number, op, end };
    Kind kind = Kind::end;
    std::string text;
    std::int64_t integer = 0;
    double number = 0;
};

struct Expr;
using ExprPtr = std::shared_ptr<const Expr>;

struct Expr {
    enum class Kind {
        literal,
        name,
        list,
        dict,
        attribute,
        subscript,
        slice,
        call,
        filter,
        test,
        unary,
        binary,
        conditional,
        logicalAnd,
        logicalOr,
        logicalNot,
    };
    explicit Expr(Kind k) : kind(k) {}
    Kind kind;
    Value value;                 // literal
    std::string name;            // name, attribute, filter, test, operator
    std::vector<ExprPtr> items;  // operands, list items, dict keys and values in turn, call arguments
    std::vector<std::pair<std::string, ExprPtr>> keywords;  // keyword arguments
    bool negated = false;                                   // test: "is not"
};

}  // namespace cantavo::chattemplate

namespace cantavo {

struct ChatTemplate::Node {
    enum class Kind { sequence, text, output, ifBlock, forBlock, set, setBlock, macro, breakLoop, continueLoop };
    Kind kind = Kind::sequence;
    std::string text;                             // text; set: the name
    std::string attribute;                        // set: the namespace attribute, when one is set
    chattemplate::ExprPtr expression;             // output, set, for: the iterable
    chattemplate::ExprPtr filter;                 // for: the "if" after the iterable
    std::vector<std::string> targets;             // for: the loop names; macro: the parameters
    std::vector<chattemplate::ExprPtr> defaults;  // macro: the parameters' defaults (null: none)
    std::vector<std::pair<chattemplate::ExprPtr, std::shared_ptr<const Node>>> branches;  // if: conditions and bodies
    std::vector<std::shared_ptr<const Node>> children;                                    // sequence
    std::shared_ptr<const Node> body, otherwise;
};

}  // namespace cantavo

namespace cantavo::chattemplate {

using Node = ChatTemplate::Node;
using NodePtr = std::shared_ptr<const Node>;

struct Macro {
    std::string name;
    std::vector<std::string> parameters;
    std::vector<ExprPtr> defaults;
    NodePtr body;
};

}  // namespace cantavo::chattemplate
