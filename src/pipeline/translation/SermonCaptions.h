#pragma once
#include "pipeline/translation/CaptionTranslator.h"

namespace cantavo {

// What the caption translator asks of the sermon preparation: the translation notes of a prepared
// sermon for the chat model's prompt and the whole verses a line reads (the service verses, then
// the passages the verse finder has loaded, then the built-in liturgy). Without a prepared sermon
// the empty one answers: loaded passages and liturgy only.
CaptionTranslator::Sermons sermonCaptions();

}  // namespace cantavo
