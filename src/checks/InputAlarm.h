#pragma once
#include <string>

namespace cantavo {

// The input warning's rules and texts. So far it holds the one text the sound check's minute lines
// share with it.
class InputAlarm {
public:
    // Milliseconds as the operator reads them: "53 ms" from 9.95 ms up, "9.9 ms" below.
    static std::string msText(double milliseconds);
};

}  // namespace cantavo
