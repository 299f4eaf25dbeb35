/*
 * Turns a window into a picture and writes it in one of five formats. WindowPicture grabs the
 * widgets and paints each visible view's surfaces over them. SaveImageFile writes the image
 * through a QSaveFile that is committed only when the whole encode succeeded. The type number
 * indexes a table holding the dialog filter, the extension and the Qt writer format. GIF has no Qt
 * format and goes to a giflib encoder, whose output callback writes into the same QSaveFile.
 */
#include "framework/imageexport.h"

#include "framework/zelkview.h"

#include <QPainter>

#include <QImageWriter>
#include <algorithm>
#include <QSaveFile>
#include <QWidget>
#include <gif_lib.h>

namespace {

struct TypeInfo {
    const char* filter;
    const char* extension;
    const char* format;
};
// Indexed by the IMAGE_* values, so the rows must stay in that order; the GIF row's null format
// sends it to WriteGif.
constexpr TypeInfo kTypes[] = {
    {"Windows Bitmap (*.bmp)", "bmp", "bmp"},
    {"JPEG File Interchange Format (*.jpg)", "jpg", "jpeg"},
    {"Graphics Interchange Format (*.gif)", "gif", nullptr},
    {"Tagged Image File Format (*.tif)", "tif", "tiff"},
    {"Portable Network Graphics (*.png)", "png", "png"},
};

bool ValidType(int type) { return type >= 0 && type < int(std::size(kTypes)); }

int WriteToSaveFile(GifFileType* gif, const GifByteType* data, int length) {
    auto* file = static_cast<QSaveFile*>(gif->UserData);
    // Answers the whole length or 0, so a short write to the save file reaches giflib as a failed
    // write.
    return file->write(reinterpret_cast<const char*>(data), length) == length ? length : 0;
}

// An 8-bit palette image written with giflib (Qt has no GIF writer).
bool WriteGif(const QImage& image, QSaveFile& file) {
    const QImage indexed = image.convertToFormat(QImage::Format_Indexed8, Qt::ThresholdDither | Qt::AvoidDither);
    QList<QRgb> table = indexed.colorTable();
    int bits = 1;
    while ((1 << bits) < table.size() && bits < 8) ++bits;
    table.resize(1 << bits, qRgb(0, 0, 0));
    std::vector<GifColorType> colors(table.size());
    for (qsizetype i = 0; i < table.size(); ++i)
        colors[i] = {static_cast<GifByteType>(qRed(table[i])), static_cast<GifByteType>(qGreen(table[i])),
                     static_cast<GifByteType>(qBlue(table[i]))};

    int error = 0;
    GifFileType* gif = EGifOpen(&file, WriteToSaveFile, &error);
    if (!gif) return false;
    ColorMapObject* map = GifMakeMapObject(int(colors.size()), colors.data());
    // Writes one global map with background index 0, then one image covering the whole screen with
    // no local map and no interlace.
    bool ok = map && EGifPutScreenDesc(gif, indexed.width(), indexed.height(), bits, 0, map) == GIF_OK &&
              EGifPutImageDesc(gif, 0, 0, indexed.width(), indexed.height(), false, nullptr) == GIF_OK;
    for (int y = 0; ok && y < indexed.height(); ++y)
        ok = EGifPutLine(gif, const_cast<GifPixelType*>(indexed.constScanLine(y)), indexed.width()) == GIF_OK;
    if (map) GifFreeMapObject(map);
    // Closed on every path once opened, and a failed close fails the whole write.
    if (EGifCloseFile(gif, &error) != GIF_OK) ok = false;
    return ok;
}

} // namespace

QString ImageTypeFilter(int type) { return ValidType(type) ? QString::fromLatin1(kTypes[type].filter) : QString(); }

QString ImageTypeExtension(int type) {
    return ValidType(type) ? QString::fromLatin1(kTypes[type].extension) : QString();
}

bool SaveImageFile(const QImage& image, const QString& path, int type, int quality) {
    if (!ValidType(type) || image.isNull() || path.isEmpty()) return false;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return false;
    bool ok = false;
    if (type == IMAGE_GIF) {
        ok = WriteGif(image, file);
    } else {
        QImageWriter writer(&file, kTypes[type].format);
        if (type == IMAGE_JPEG) writer.setQuality(std::clamp(quality, 1, 100));
        // BMP and JPEG carry no alpha channel: the window's pixels are opaque anyway.
        ok =
            writer.write(type == IMAGE_PNG || type == IMAGE_TIFF ? image : image.convertToFormat(QImage::Format_RGB32));
    }
    if (!ok) {
        // Discards what was written, so a file already at path is left as it was.
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

QImage WindowPicture(QWidget* window) {
    if (!window) return {};
    // grab() renders the window synchronously, so no input can change it during the capture.
    QImage picture = window->grab().toImage();
    if (picture.isNull()) return picture;
    QList<CZelkView*> views = window->findChildren<CZelkView*>();
    // A window that is itself a view goes first, so its surfaces are painted under those of the
    // views inside it.
    if (auto* view = qobject_cast<CZelkView*>(window)) views.prepend(view);
    QPainter painter(&picture);
    for (CZelkView* view : views) {
        if (!view->isVisibleTo(window)) continue;
        // save/restore keeps one view's painter state from carrying into the next view.
        painter.save();
        view->PaintSurfaces(painter, window);
        painter.restore();
    }
    return picture;
}

bool SaveWidgetImage(QWidget* widget, const QString& path, int type, int quality) {
    if (!widget || !ValidType(type)) return false;
    return SaveImageFile(WindowPicture(widget), path, type, quality);
}
