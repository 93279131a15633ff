/*
 * Turns a text into a QR picture and stores such a picture as a PNG. image() encodes through
 * code() and paints the modules edge to edge; the margin is added only by write(), so whatever
 * shows the picture on screen has to supply its own light border. save() asks for a path and
 * passes it to write().
 */
#include "feed/views/StreamFeedQR.h"

#include <QFileDialog>
#include <QPainter>
#include <QSaveFile>

namespace cantavo::StreamFeedQR {
namespace {

// Modules of light margin on each side of a code, as the QR standard asks of whoever prints it.
constexpr int kQuietZone = 4;

}  // namespace

std::optional<QrCode> code(const std::string& text) { return QrCode::encode(text); }

std::optional<QImage> image(const std::string& text) {
    const auto made = code(text);
    if (!made) return std::nullopt;
    const int side = made->size * kScale;
    QImage picture(side, side, QImage::Format_RGB32);
    picture.fill(Qt::white);
    const QRgb dark = qRgb(0, 0, 0);
    for (int y = 0; y < made->size; ++y) {
        for (int x = 0; x < made->size; ++x) {
            if (!made->dark(x, y)) continue;
            for (int dy = 0; dy < kScale; ++dy) {
                // Format_RGB32 holds one QRgb per pixel, which makes the cast valid. Module (2, 1)
                // covers x 16 to 23 and y 8 to 15.
                auto* line = reinterpret_cast<QRgb*>(picture.scanLine(y * kScale + dy));
                for (int dx = 0; dx < kScale; ++dx) line[x * kScale + dx] = dark;
            }
        }
    }
    return picture;
}

void save(const QImage& image, QWidget* parent) {
    QFileDialog dialog(parent, "Save QR Code");
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilter("PNG image (*.png)");
    dialog.setDefaultSuffix("png");
    dialog.selectFile("Cantavo Phones.png");
    if (dialog.exec() != QDialog::Accepted) return;
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty()) return;
    write(image, chosen.front());
}

bool write(const QImage& image, const QString& path) {
    if (image.isNull()) return false;
    const int margin = kQuietZone * kScale;
    // A code of 25 modules is 200 pixels wide and becomes 264, with 32 added on each side.
    QImage framed(image.width() + 2 * margin, image.height() + 2 * margin, QImage::Format_RGB32);
    framed.fill(Qt::white);
    QPainter painter(&framed);
    painter.drawImage(margin, margin, image);
    painter.end();
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return false;
    if (!framed.save(&file, "PNG")) {
        // Keeps the partial data from replacing a file already at the path.
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

}  // namespace cantavo::StreamFeedQR
