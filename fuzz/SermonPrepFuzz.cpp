// A stored sermon prep as a later run reads it: from the settings store at launch and from the
// replay mode's prep file. A record that reads must write and read back as the same record, and
// deriving the prepared sermon from it never fails.
#include <string>

#include "FuzzTarget.h"
#include "core/Settings.h"
#include "core/Text.h"
#include "language/LanguagePack.h"
#include "sermon/PreparedSermon.h"
#include "sermon/SermonPrep.h"

using namespace cantavo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes = fuzz::bytesOf(data, size);

    auto settings = Settings::inMemory();
    settings->setBytes("sermonPrep.A", Settings::Bytes(bytes.begin(), bytes.end()));
    const SermonPrep stored = SermonPrep::atLaunch(*settings, std::string("A"));
    const auto read = SermonPrep::fromJson(bytes);
    if (stored != read.value_or(SermonPrep{})) fuzz::broken("the store and the JSON form read differently");
    const auto stillThere = settings->bytes("sermonPrep.A");
    if (!stillThere ||
        std::string_view(reinterpret_cast<const char*>(stillThere->data()), stillThere->size()) != bytes) {
        fuzz::broken("reading a stored prep changed it");
    }

    try {
        const SermonPrep fromFile = SermonPrep::readFile(fuzz::scratchFile("prep.json", bytes).string());
        if (!read || fromFile != *read) fuzz::broken("the prep file read differently");
    } catch (const SermonPrep::FileError&) {
        if (read) fuzz::broken("a readable prep file was refused");
    }
    if (!read) return 0;

    const std::string written = read->json();
    if (!text::isValidUtf8(written)) fuzz::broken("a written prep that is not UTF-8");
    const auto back = SermonPrep::fromJson(written);
    if (!back || *back != *read) fuzz::broken("a prep that does not read back as written");
    read->save(*settings, std::string("A"));
    if (SermonPrep::atLaunch(*settings, std::string("A")) != *read) fuzz::broken("a saved prep reads back otherwise");

    static const LanguagePack pack;
    const PreparedSermon prepared = PreparedSermon::make(*read, pack);
    prepared.summary();
    PreparedSermon::uploadText(*read, prepared, {"header"}, Date{});
    return 0;
}
