#pragma once
// The engines of a session as the assembly gives them.
#include <memory>

#include "engines/TranslationEngine.h"

namespace cantavo {

class LanguagePack;
class PipelineEngine;
class ScriptureLibrary;
class SpeakerJudge;
struct PreparedSermon;

struct CaptionEngines {
    std::shared_ptr<PipelineEngine> pipeline;
    std::shared_ptr<const ScriptureLibrary> bible;   // the Bible library the pipeline looks verses up in; none without
    std::shared_ptr<SpeakerJudge> speakers;          // with a speaker timeline or the voice engine
    std::shared_ptr<const LanguagePack> pack;        // the session's: each run starts with it
    std::shared_ptr<const PreparedSermon> prepared;  // the sermon preparation given to the pipeline; none without
    // The tier that translates: the chosen one, or standard where advanced could not run here.
    TranslationEngine translation = TranslationEngine::advanced;
};

}  // namespace cantavo
