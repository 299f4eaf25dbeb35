#pragma once
// Windows saved as pictures: the image types of the Export command and of the screen-capture
// Save As, and the writer behind both. BMP, JPEG (with a quality), TIFF and PNG are written by
// Qt's image writers, GIF by giflib; every file is written through QSaveFile, so a failed save
// leaves no partial file and no earlier file is lost.
#include <QImage>
#include <QString>

class QWidget;

enum : int { IMAGE_BMP = 0, IMAGE_JPEG = 1, IMAGE_GIF = 2, IMAGE_TIFF = 3, IMAGE_PNG = 4 };

// "Windows Bitmap (*.bmp)" and the others; empty for a type outside 0 to 4.
QString ImageTypeFilter(int type);
// "bmp", "jpg", "gif", "tif", "png"; empty for a type outside 0 to 4.
QString ImageTypeExtension(int type);

// Writes `image` as `type` (JPEG with `quality` 1 to 100); false on any failure.
bool SaveImageFile(const QImage& image, const QString& path, int type, int quality);

// `window` as it shows on screen: its widgets grabbed, and the OpenGL surfaces of the view
// windows in it painted over them.
QImage WindowPicture(QWidget* window);

// Captures `widget` as it is drawn on screen and saves it.
bool SaveWidgetImage(QWidget* widget, const QString& path, int type, int quality);
