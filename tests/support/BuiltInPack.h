#pragma once
// The language pack carried in the executable, for the tests whose lines are corrected, checked
// and prompted as the application's own are.
#include <memory>

#include "language/LanguagePack.h"

namespace cantavo::testing {

// Opened once for the whole test program.
inline std::shared_ptr<const LanguagePack> builtInPack() {
    static const std::shared_ptr<const LanguagePack> pack =
        std::make_shared<const LanguagePack>(LanguagePack::openBuiltIn());
    return pack;
}

}  // namespace cantavo::testing
