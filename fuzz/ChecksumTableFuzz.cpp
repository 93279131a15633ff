// The release's model checksums as the application reads them: any table either reads whole or
// fails with a text naming what is wrong.
#include "FuzzTarget.h"
#include "engines/ModelChecksums.h"

using namespace cantavo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        const auto release = ModelChecksums::readReleaseData(fuzz::bytesOf(data, size));
        for (const auto& [repo, digests] : release.digests) {
            for (const auto& [path, digest] : digests) {
                if (!digest.empty() && !ModelChecksums::isDigest(digest))
                    fuzz::broken("a digest of the wrong form was kept");
            }
        }
    } catch (const Error&) {}
    return 0;
}
