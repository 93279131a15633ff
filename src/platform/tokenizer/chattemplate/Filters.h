#pragma once
// The built-in filters, tests and methods a template may use, each looked up by name in a table;
// a name that is not there is refused.
#include <optional>
#include <string>

#include "platform/tokenizer/chattemplate/Renderer.h"
#include "platform/tokenizer/chattemplate/Value.h"

namespace cantavo::chattemplate {

// "value | name(args)". Throws TemplateError, also for a filter that is not supported.
Value applyFilter(Renderer& renderer, const std::string& name, const Value& v, const Arguments& args);
// "value is name args". Throws TemplateError, also for a test that is not supported.
bool applyTest(const std::string& name, const Value& v, const List& args);
// "object.name(args)" for the methods of text and of mappings; none when the object has no such
// method.
std::optional<Value> callMethod(Renderer& renderer, const Value& object, const std::string& name,
                                const Arguments& args);

}  // namespace cantavo::chattemplate
