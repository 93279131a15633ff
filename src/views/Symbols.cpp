/*
 * Turns the design's symbol names into icons, either from installed icon themes or from shapes
 * drawn in code. A lookup goes from the symbol name through a fixed table to a theme name and a
 * standard picture, then tries the sources in turn until one gives an icon. Tinted pictures are
 * kept for the life of the process, while drawn symbols are painted anew at each call.
 */
#include "views/Symbols.h"

#include <QApplication>
#include <QFile>
#include <QPainter>
#include <QPixmap>
#include <QStyle>

#include <map>
#include <utility>

namespace cantavo {
namespace {

// What one symbol name stands for: the freedesktop-style theme name, and the style's picture used
// when no theme file is found.
struct Mapped {
    const char* theme;
    QStyle::StandardPixmap fallback;
};

const std::map<QString, Mapped>& symbols() {
    // Built at the first call and shared afterwards. Several symbols may map to one theme name, as
    // "stop.circle" and "stop.fill" do, and then differ at most in the fallback.
    static const std::map<QString, Mapped> table{
        {"mic", {"audio-input-microphone", QStyle::SP_MediaVolume}},
        {"play.rectangle", {"video-x-generic", QStyle::SP_MediaPlay}},
        {"film", {"video-x-generic", QStyle::SP_FileIcon}},
        {"text.book.closed", {"accessories-dictionary", QStyle::SP_FileDialogContentsView}},
        {"music.note.list", {"audio-x-generic", QStyle::SP_MediaVolume}},
        {"display", {"video-display", QStyle::SP_ComputerIcon}},
        {"captions.bubble", {"media-view-subtitles", QStyle::SP_FileDialogDetailedView}},
        {"antenna.radiowaves.left.and.right", {"network-wireless", QStyle::SP_DriveNetIcon}},
        {"doc.text", {"text-x-generic", QStyle::SP_FileIcon}},
        {"arrow.right", {"go-next", QStyle::SP_ArrowRight}},
        {"gearshape", {"emblem-system", QStyle::SP_FileDialogDetailedView}},
        {"questionmark.circle", {"help-about", QStyle::SP_MessageBoxQuestion}},
        {"arrow.clockwise", {"view-refresh", QStyle::SP_BrowserReload}},
        {"arrow.counterclockwise", {"edit-undo", QStyle::SP_ArrowBack}},
        {"ellipsis.circle", {"view-more", QStyle::SP_ToolBarHorizontalExtensionButton}},
        {"camera.viewfinder", {"camera-photo", QStyle::SP_DesktopIcon}},
        {"waveform", {"audio-volume-high", QStyle::SP_MediaVolume}},
        {"stop.circle", {"media-playback-stop", QStyle::SP_MediaStop}},
        {"play.fill", {"media-playback-start", QStyle::SP_MediaPlay}},
        {"stop.fill", {"media-playback-stop", QStyle::SP_MediaStop}},
        {"folder", {"folder", QStyle::SP_DirIcon}},
        {"list.bullet", {"view-list", QStyle::SP_FileDialogListView}},
        {"exclamationmark.triangle", {"dialog-warning", QStyle::SP_MessageBoxWarning}},
        {"exclamationmark.triangle.fill", {"dialog-warning", QStyle::SP_MessageBoxWarning}},
        {"arrow.up.circle", {"go-up", QStyle::SP_ArrowUp}},
        {"record.circle", {"media-record", QStyle::SP_DialogNoButton}},
        {"externaldrive.badge.exclamationmark", {"drive-harddisk", QStyle::SP_DriveHDIcon}},
    };
    return table;
}

// The Adwaita theme's symbolic pictures are shapes in one colour: painted over in the tint.
QIcon adwaitaSymbol(const QString& name, const QColor& tint) {
    // The order matters: for each size the first folder holding the picture wins, and the rest are
    // not looked at.
    static const QStringList kContexts{"actions", "devices", "mimetypes", "status", "places", "legacy", "categories",
                                       "emblems"};
    QIcon icon;
    for (int size : {16, 24, 32, 48}) {
        for (const QString& context : kContexts) {
            // For "mic" at size 16 under "devices" this gives
            // /usr/share/icons/Adwaita/16x16/devices/audio-input-microphone-symbolic.symbolic.png.
            const QString file = QString("/usr/share/icons/Adwaita/%1x%1/%2/%3-symbolic.symbolic.png")
                                     .arg(size)
                                     .arg(context, name);
            if (!QFile::exists(file)) continue;
            QPixmap picture(file);
            QPainter painter(&picture);
            // SourceIn keeps the picture's own alpha and takes the colour from the fill, so the
            // shape and its soft edges survive in the tint.
            painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
            painter.fillRect(picture.rect(), tint);
            // Ended before the pixmap is handed to the icon, as it should not be copied while a
            // painter is active on it.
            painter.end();
            icon.addPixmap(picture);
            break;
        }
    }
    // Sizes without a file are skipped; with no file at all the icon is null, which symbolIcon()
    // takes as the sign to fall back.
    return icon;
}

// Painted once per picture and tint: views set their icons again at every refresh, and each new
// icon would leave pictures of its own in Qt's pixmap cache.
QIcon tintedSymbol(const QString& name, const QColor& tint) {
    // Null icons are kept too, so a picture not found once is not searched for again with that
    // tint. The map has no lock, so calls belong on the GUI thread, as QPixmap work does.
    static std::map<std::pair<QString, QRgb>, QIcon> painted;
    const auto key = std::make_pair(name, tint.rgba());
    auto found = painted.find(key);
    if (found == painted.end()) found = painted.emplace(key, adwaitaSymbol(name, tint)).first;
    return found->second;
}

QPixmap drawn(const QColor& color, int size, qreal penWidth, qreal ratio, const std::function<void(QPainter&)>& draw) {
    // With size 18 and ratio 2 the pixmap is 36 pixels wide. Its device pixel ratio, set before
    // the painter opens, lets painting use 18 units, and the scale of 18 / 24 = 0.75 maps the
    // 24-unit grid onto them. A pen 2 units wide then comes out 1.5 units, or 3 pixels.
    QPixmap pixmap(QSize(size, size) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 24.0, size / 24.0);
    QPen pen(color, penWidth);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    draw(p);
    return pixmap;
}

}  // namespace

QIcon drawnSymbol(const QColor& color, int size, qreal penWidth, const std::function<void(QPainter&)>& draw) {
    QIcon icon;
    // `draw` runs once for each ratio, so it must paint the same thing every time.
    for (qreal ratio : {1.0, 2.0}) icon.addPixmap(drawn(color, size, penWidth, ratio, draw));
    return icon;
}

// The right page mirrors the left about x = 12: 3 pairs with 21, 6 with 18 and 9.5 with 14.5. A
// change to one side needs its counterpart. The outline ends at the top of the spine, and the last
// line draws the spine down to 19.5.
QPainterPath openBookPath() {
    QPainterPath pages;
    pages.moveTo(12, 6.5);
    pages.cubicTo(9.5, 5, 6, 4.8, 3, 5.5);
    pages.lineTo(3, 18.5);
    pages.cubicTo(6, 17.8, 9.5, 18, 12, 19.5);
    pages.cubicTo(14.5, 18, 18, 17.8, 21, 18.5);
    pages.lineTo(21, 5.5);
    pages.cubicTo(18, 4.8, 14.5, 5, 12, 6.5);
    pages.lineTo(12, 19.5);
    return pages;
}

QIcon symbolIcon(const QString& symbol, const QColor& tint) {
    const auto found = symbols().find(symbol);
    // An unknown name gives a null icon, not a fallback picture.
    if (found == symbols().end()) return {};
    const QString name = QString::fromLatin1(found->second.theme);
    // A given tint skips the desktop theme, whose icons come in their own colours.
    if (!tint.isValid()) {
        const QIcon themed = QIcon::fromTheme(name);
        if (!themed.isNull()) return themed;
    }
    const QIcon symbolic =
        tintedSymbol(name, tint.isValid() ? tint : QApplication::palette().color(QPalette::WindowText));
    if (!symbolic.isNull()) return symbolic;
    // The standard picture is returned as the style supplies it, without the tint.
    return QApplication::style()->standardIcon(found->second.fallback);
}

}  // namespace cantavo
