#pragma once
// The QR code of the phones link as an image, and saving it as a PNG file the operator chooses.
#include <optional>
#include <string>

#include <QImage>
#include <QString>

#include "platform/qr/QrCode.h"

class QWidget;

namespace cantavo::StreamFeedQR {

inline constexpr int kScale = 8;

// The QR code of the text's UTF-8 bytes at level M; none for an empty text or one too long.
std::optional<QrCode> code(const std::string& text);
// The code with one module drawn as 8 × 8 pixels, dark on white; none when there is no code.
std::optional<QImage> image(const std::string& text);
// Asks where to save the image ("Save QR Code", "Cantavo Phones.png", PNG only) and writes it
// there; a cancel or any failure ends silently.
void save(const QImage& image, QWidget* parent);
// Writes the image as a PNG file atomically, inside the white margin of four modules that
// readers need round a code; whether it was written.
bool write(const QImage& image, const QString& path);

}  // namespace cantavo::StreamFeedQR
