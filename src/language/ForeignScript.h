#pragma once
#include <string>
#include <string_view>

namespace cantavo::ForeignScript {

// Removes the letters of scripts other than Latin (Latin-1 and Latin Extended included) and Korean,
// with the marks that belong to them. When something was removed, the remaining words are rejoined
// with single spaces and leading punctuation and white space are dropped; otherwise the text comes
// back unchanged.
std::string strip(std::string_view text);

}  // namespace cantavo::ForeignScript
