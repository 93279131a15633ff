#pragma once
// The text a problem report about one caption line starts with.
#include <optional>
#include <string>

namespace cantavo {

// "About this line:\n", the line, "\n\nWhat was wrong: ". The line is the time, two spaces, the
// spoken text, " ⇒ " and the caption ("(no caption)" without one); without a spoken text (the
// interpreter's words) the time, "  (interpreter) " and the caption.
std::string lineReport(const std::string& time, const std::optional<std::string>& spoken,
                       const std::optional<std::string>& caption);

}  // namespace cantavo
