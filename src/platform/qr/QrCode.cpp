#include "platform/qr/QrCode.h"

#include <qrencode.h>

#include <memory>

namespace cantavo {

std::optional<QrCode> QrCode::encode(std::string_view bytes) {
    // The longest text of a version 40 code at level M in byte mode.
    constexpr std::size_t kMaxBytes = 2331;
    if (bytes.empty() || bytes.size() > kMaxBytes) return std::nullopt;
    std::unique_ptr<QRcode, decltype(&QRcode_free)> made(
        QRcode_encodeData(static_cast<int>(bytes.size()), reinterpret_cast<const unsigned char*>(bytes.data()), 0,
                          QR_ECLEVEL_M),
        &QRcode_free);
    if (!made || made->width <= 0) return std::nullopt;
    QrCode code;
    code.size = made->width;
    const std::size_t count = static_cast<std::size_t>(made->width) * made->width;
    code.modules.reserve(count);
    // The lowest bit of each byte is the module's colour; the others say what part of the code it is.
    for (std::size_t i = 0; i < count; ++i) code.modules.push_back(made->data[i] & 1);
    return code;
}

}  // namespace cantavo
