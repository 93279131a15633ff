#pragma once
// The enhanced recognizer over the scripted Whisper runtime, with its own health switch and a
// session log whose lines the tests read.
#include <memory>
#include <string>
#include <vector>

#include "engines/EnhancedSpeechHealth.h"
#include "engines/EnhancedWhisperRecognizer.h"
#include "engines/PlainInputTextDecoder.h"
#include "log/SessionLog.h"
#include "support/LogLines.h"
#include "support/ScriptedWhisper.h"
#include "support/TempFolder.h"

namespace cantavo::testing {

class WhisperScriptFixture {
protected:
    TempFolder temp;
    SessionLog sessionLog{temp.path() / "Logs"};
    EnhancedSpeechHealth health{DiagnosticLog("engines", sessionLog)};

    // The pipeline as the application builds it: the runtime's text decoder wrapped for plain inputs.
    std::shared_ptr<ScriptedWhisperPipeline> pipeline(std::vector<ScriptedDecode> decodes,
                                                      std::vector<ScriptedDetection> detections = {}) {
        auto script = std::make_shared<WhisperScript>(std::move(decodes), std::move(detections));
        return std::make_shared<ScriptedWhisperPipeline>(
            script, std::make_shared<PlainInputTextDecoder>(std::make_shared<ScriptedTextDecoder>(script)));
    }

    EnhancedWhisperRecognizer::Context context(bool checks = true, bool defers = true) {
        return EnhancedWhisperRecognizer::Context{checks, defers, &health, DiagnosticLog("pipeline", sessionLog)};
    }

    // The session log's lines without their times.
    std::vector<std::string> logLines() { return loggedLines(sessionLog); }

    static std::optional<std::string> finalize(RecognizerSession& session, int utterance, double seconds) {
        session.push(taggedAudio(utterance, seconds));
        return session.finalize();
    }
};

}  // namespace cantavo::testing
