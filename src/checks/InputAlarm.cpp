#include "checks/InputAlarm.h"

#include <cmath>
#include <cstdio>

namespace cantavo {

std::string InputAlarm::msText(double milliseconds) {
    if (milliseconds >= 9.95) return std::to_string(std::llround(milliseconds)) + " ms";
    char text[48];
    std::snprintf(text, sizeof text, "%.1f ms", milliseconds);
    return text;
}

}  // namespace cantavo
