// The QR code of the phones link the service hands out: whatever the bytes, a code is made exactly
// when there are 1 to 2331 of them, it is a square of a version's size (21 to 177 modules, 4 more
// each version) of dark and light modules, and the same bytes always make the same code.
#include "FuzzTarget.h"
#include "platform/qr/QrCode.h"

using namespace cantavo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes = fuzz::bytesOf(data, size);
    const auto code = QrCode::encode(bytes);
    const bool fits = !bytes.empty() && bytes.size() <= 2331;
    if (code.has_value() != fits) fuzz::broken("a code made or refused against its size");
    if (!code) return 0;
    if (code->size < 21 || code->size > 177 || (code->size - 17) % 4 != 0) fuzz::broken("no version's size");
    if (code->modules.size() != static_cast<std::size_t>(code->size) * code->size) fuzz::broken("not a square");
    for (auto module : code->modules)
        if (module > 1) fuzz::broken("a module neither dark nor light");
    const auto again = QrCode::encode(bytes);
    if (!again || again->modules != code->modules) fuzz::broken("the same bytes made another code");
    return 0;
}
