/*
 * Builds the line in one of two shapes, chosen by whether there is a spoken text, then frames it
 * with a heading and an open question.
 */
#include "uploads/LineReport.h"

namespace cantavo {

std::string lineReport(const std::string& time, const std::optional<std::string>& spoken,
                       const std::optional<std::string>& caption) {
    std::string line = time;
    if (spoken) {
        line += "  " + *spoken + " ⇒ " + caption.value_or("(no caption)");
    } else {
        line += "  (interpreter) " + caption.value_or("");
    }
    return "About this line:\n" + line + "\n\nWhat was wrong: ";
}

}  // namespace cantavo
