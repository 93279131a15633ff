#pragma once
// The values a chat template works on, as Jinja has them: undefined, none, booleans, whole and
// real numbers, text, lists, mappings (in the order their keys were added) and macros; how they
// compare, and how a template writes them (Python's str() and repr(), and JSON).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/tokenizer/ChatTemplate.h"

namespace cantavo::chattemplate {

struct Value;
using List = std::vector<Value>;
using Map = std::vector<std::pair<std::string, Value>>;  // in the order the keys were added
struct Macro;

struct Value {
    enum class Kind { undefined, none, boolean, integer, number, string, list, map, macro };
    Kind kind = Kind::undefined;
    bool boolean = false;
    std::int64_t integer = 0;
    double number = 0;
    std::string string;
    std::shared_ptr<List> list;
    std::shared_ptr<Map> map;
    bool isNamespace = false;  // a namespace() object: the one value a template may change
    std::shared_ptr<const Macro> macro;
    std::string undefinedName;
    int nesting = 0;  // how deep lists and mappings nest inside this value

    // Values nest no deeper than this, so that comparing, writing and freeing them stays shallow.
    static constexpr int kMaxNesting = 100;
    void nestOver(const Value& inner) {
        nesting = std::max(nesting, inner.nesting + 1);
        if (nesting > kMaxNesting) throw TemplateError("The chat template builds values that nest too deeply.");
    }

    static Value undefined(std::string name = {}) {
        Value v;
        v.undefinedName = std::move(name);
        return v;
    }
    static Value none() { return make(Kind::none); }
    static Value of(bool b) {
        Value v = make(Kind::boolean);
        v.boolean = b;
        return v;
    }
    static Value of(std::int64_t i) {
        Value v = make(Kind::integer);
        v.integer = i;
        return v;
    }
    static Value real(double d) {
        Value v = make(Kind::number);
        v.number = d;
        return v;
    }
    static Value of(std::string s) {
        Value v = make(Kind::string);
        v.string = std::move(s);
        return v;
    }
    static Value of(List items) {
        Value v = make(Kind::list);
        for (const auto& item : items) v.nestOver(item);
        v.list = std::make_shared<List>(std::move(items));
        return v;
    }
    static Value of(Map entries) {
        Value v = make(Kind::map);
        for (const auto& entry : entries) v.nestOver(entry.second);
        v.map = std::make_shared<Map>(std::move(entries));
        return v;
    }
    static Value make(Kind kind) {
        Value v;
        v.kind = kind;
        return v;
    }

    bool is(Kind k) const { return kind == k; }
    bool isNumber() const { return kind == Kind::integer || kind == Kind::number; }
    double asDouble() const { return kind == Kind::integer ? static_cast<double>(integer) : number; }

    const Value* find(std::string_view key) const {
        if (!map) return nullptr;
        for (const auto& [k, v] : *map) {
            if (k == key) return &v;
        }
        return nullptr;
    }
};

bool truthy(const Value& v);
bool equal(const Value& a, const Value& b);
// -1, 0 or 1; throws when the values cannot be ordered.
int compare(const Value& a, const Value& b);
// Text in text, an item in a list, a key in a mapping.
bool contains(const Value& container, const Value& item);
// A boolean as a whole number; any other value as it is.
Value number(const Value& v);
// Throws when a computation overflowed.
void checked(bool overflow);
// What a loop goes over: a list's items, a mapping's keys or a text's characters.
List iterate(const Value& value);

// Throws when a value of that many bytes or items passes the limits.
void checkSize(std::size_t size, const ChatTemplate::Limits& limits);
// The text of a value as the template writes it (Python's str()).
std::string show(const Value& v, const ChatTemplate::Limits& limits);
// The value as JSON, indented by `indent` spaces a level when given (Python's json.dumps).
std::string toJson(const Value& v, std::optional<int> indent, const ChatTemplate::Limits& limits);

}  // namespace cantavo::chattemplate
