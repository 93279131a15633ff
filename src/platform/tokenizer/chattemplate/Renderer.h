#pragma once
// Runs the statement tree of a template over its variables, within the template's limits: the
// steps it takes, how deep its work nests, and how much it writes or builds.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "platform/tokenizer/ChatTemplate.h"
#include "platform/tokenizer/chattemplate/Syntax.h"

namespace cantavo::chattemplate {

// Thrown by "break" and "continue", caught by the loop they end.
struct LoopBreak {};
struct LoopContinue {};

// The arguments of a call, a filter or a test.
struct Arguments {
    List positional;
    std::map<std::string, Value> keywords;
    // The argument at position i, else the one named `keyword`, else `fallback`.
    const Value& at(std::size_t i, const char* keyword, const Value& fallback) const {
        if (i < positional.size()) return positional[i];
        auto it = keywords.find(keyword);
        return it == keywords.end() ? fallback : it->second;
    }
};

class Renderer {
public:
    explicit Renderer(const ChatTemplate::Limits& limits) : limits_(limits) {}

    // Throws TemplateError, LoopBreak and LoopContinue.
    std::string run(const NodePtr& root, const nlohmann::ordered_json& context);

    // --- What the filters, tests and methods use

    const ChatTemplate::Limits& limits() const { return limits_; }
    // Counts one step of work; throws once the template has run too long.
    void step();
    void checkSize(std::size_t size) const { chattemplate::checkSize(size, limits_); }
    std::string show(const Value& v) const { return chattemplate::show(v, limits_); }
    // `key` of a mapping, or the item at an index of a list or a text; undefined (named `name`)
    // when there is none.
    Value member(const Value& container, const Value& key, const std::string& name);
    // The filter of that name, without arguments, applied to a value.
    Value simpleFilter(const std::string& name, const Value& v);

private:
    using Scope = std::map<std::string, Value>;
    // Expressions nest at most this deep while they are worked out (macro calls included).
    static constexpr int kMaxEvaluationDepth = 1500;
    struct Depth;

    Value fromJson(const nlohmann::ordered_json& j, int depth);
    void append(std::string& out, std::string_view text);
    const Value* lookup(const std::string& name) const;
    void execute(const Node& node, std::string& out);
    void assign(const Node& node, Value value);
    void loop(const Node& node, std::string& out);
    void bind(const std::vector<std::string>& targets, const Value& item);

    Value evaluate(const Expr& e);
    Value arithmetic(const std::string& op, const Value& a, const Value& b);
    Value repeat(const Value& v, std::int64_t times);
    Value slice(const Expr& e);
    Arguments arguments(const Expr& e, std::size_t skip);
    Value call(const Expr& e);
    Value callMacro(const Macro& macro, const Arguments& args);
    Value range(const Arguments& args);
    Value filter(const Expr& e);
    bool test(const Expr& e);

    const ChatTemplate::Limits& limits_;
    std::vector<Scope> scopes_;
    std::size_t steps_ = 0;
    int evaluationDepth_ = 0;
    int callDepth_ = 0;
};

}  // namespace cantavo::chattemplate
