#pragma once
// The captions input gain's automatic level: the automatic level rule in its captions tuning,
// handed to the gain when it is built.
#include "audio/AutoLevelRule.h"

namespace cantavo {

AutoLevelRuleMaker captionsAutoLevel();

}  // namespace cantavo
