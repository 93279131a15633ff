// A settings file as the store reads it at start: every value read as every kind, then saved and
// read back. A file the store keeps must save and reopen to the same values.
#include "FuzzTarget.h"
#include "core/Settings.h"

using namespace cantavo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto file = fuzz::scratchFile("settings.json", fuzz::bytesOf(data, size));
    std::filesystem::remove(file.string() + ".unreadable");
    auto settings = Settings::openFile(file);
    const auto keys = settings->keys();
    for (const auto& key : keys) {
        settings->boolValue(key);
        settings->integer(key);
        settings->number(key);
        settings->string(key);
        settings->bytes(key);
        settings->stringList(key);
        settings->date(key);
        settings->jsonText(key);
    }
    settings->setBool("fuzzSaved", true);  // the first save writes every value back
    auto reopened = Settings::openFile(file);
    for (const auto& key : keys) {
        if (reopened->jsonText(key) != settings->jsonText(key)) fuzz::broken("a value changed when saved: " + key);
    }
    return 0;
}
