// The account's pack manifest as a hostile service may send it. A manifest that reads has only
// entries of five texts; written back it reads the same; its pack addresses resolve to http or
// https addresses or to none.
#include <nlohmann/json.hpp>

#include "FuzzTarget.h"
#include "core/Error.h"
#include "platform/net/ResolvedAddress.h"
#include "settings/PackUpdater.h"

using namespace cantavo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = fuzz::bytesOf(data, size);
    PackUpdater::Manifest manifest;
    try {
        manifest = PackUpdater::Manifest::read(input);
    } catch (const Error&) {
        return 0;
    }
    nlohmann::json written{{"packs", nlohmann::json::array()}};
    for (const auto& entry : manifest.packs) {
        written["packs"].push_back({{"id", entry.id},
                                    {"version", entry.version},
                                    {"minAppVersion", entry.minAppVersion},
                                    {"url", entry.url},
                                    {"sha256", entry.sha256}});
        if (entry.label() != entry.id + "@" + entry.version) fuzz::broken("an entry's label is not id@version");
        if (auto address = net::resolveAddress("https://updates.cantavo.test/packs/manifest.json", entry.url);
            address && !address->starts_with("https://") && !address->starts_with("http://"))
            fuzz::broken("a pack address that speaks neither http nor https");
    }
    // Texts that are not UTF-8 cannot be written back as JSON; the rest reads back the same.
    std::string text;
    try {
        text = written.dump();
    } catch (const nlohmann::json::exception&) {
        return 0;
    }
    if (PackUpdater::Manifest::read(text) != manifest) fuzz::broken("a manifest does not read back the same");
    return 0;
}
