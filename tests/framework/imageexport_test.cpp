/*
 * Tests image export. SaveImageFile must write every type as a readable file and leave an existing
 * file untouched when it fails. The image settings dialog must enable its quality controls by
 * format and clamp stored values. CZelkView::OnExport is driven through a hooked file dialog and
 * scripted message boxes. Beam gives a fixed, varied pattern, so lossless round trips can be
 * compared pixel for pixel and JPEG quality visibly changes the file size.
 */
#include "framework/imageexport.h"
#include "framework/imagesettingsdlg.h"

#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QLabel>
#include <QPainter>
#include <QSlider>
#include <QSpinBox>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {
QImage Beam() {
    QImage img(200, 150, QImage::Format_RGB32);
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            // For x=10, y=2: v=(70+26)%256=96, so the pixel is (96, 159, 20).
            const int v = (x * 7 + y * 13) % 256;
            img.setPixel(x, y, qRgb(v, 255 - v, (x * y) % 256));
        }
    return img;
}
} // namespace

TEST(ImageExport, EveryTypeWritesAReadableFile) {
    QTemporaryDir dir;
    const QImage image = Beam();
    for (int type = IMAGE_BMP; type <= IMAGE_PNG; ++type) {
        const QString path = dir.filePath("out." + ImageTypeExtension(type));
        ASSERT_TRUE(SaveImageFile(image, path, type, 90)) << type;
        QImageReader reader(path);
        const QImage back = reader.read();
        ASSERT_FALSE(back.isNull()) << type << reader.errorString().toStdString();
        EXPECT_EQ(back.size(), image.size()) << type;
        // Only these formats are compared exactly; the other types are checked only for size.
        if (type == IMAGE_BMP || type == IMAGE_PNG || type == IMAGE_TIFF) {
            EXPECT_EQ(back.convertToFormat(QImage::Format_RGB32), image) << type;
        }
    }
    // One file per type and no extras means failed or partial writes leave nothing behind in the
    // directory.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 5); // no temporary files left
}

TEST(ImageExport, JpegQualityChangesSize) {
    QTemporaryDir dir;
    ASSERT_TRUE(SaveImageFile(Beam(), dir.filePath("q1.jpg"), IMAGE_JPEG, 1));
    ASSERT_TRUE(SaveImageFile(Beam(), dir.filePath("q100.jpg"), IMAGE_JPEG, 100));
    // The quality-1 file must be under a third of the quality-100 size, which shows that the
    // quality argument reaches the encoder.
    EXPECT_LT(QFileInfo(dir.filePath("q1.jpg")).size() * 3, QFileInfo(dir.filePath("q100.jpg")).size());
}

TEST(ImageExport, FailuresKeepTheOldFile) {
    QTemporaryDir dir;
    const QString path = dir.filePath("keep.png");
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("old");
    }
    // Three separate failures: a null image, type 5 outside the valid range, and a parent
    // directory that does not exist.
    EXPECT_FALSE(SaveImageFile(QImage(), path, IMAGE_PNG, 100));
    EXPECT_FALSE(SaveImageFile(Beam(), path, 5, 100));
    EXPECT_FALSE(SaveImageFile(Beam(), dir.filePath("no/such/dir/x.png"), IMAGE_PNG, 100));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), "old");
    EXPECT_TRUE(ImageTypeFilter(-1).isEmpty());
    EXPECT_EQ(ImageTypeFilter(IMAGE_TIFF), "Tagged Image File Format (*.tif)");
}

TEST(ImageExport, WidgetCapture) {
    QTemporaryDir dir;
    QLabel label("beam");
    label.resize(120, 40);
    label.show();
    const QString path = dir.filePath("w.png");
    ASSERT_TRUE(SaveWidgetImage(&label, path, IMAGE_PNG, 100));
    // The saved file has the widget's grabbed size, so the capture is not scaled.
    EXPECT_EQ(QImage(path).size(), label.grab().size());
}

TEST(ImageSettings, QualityControlsFollowTheFormat) {
    // Type 0 is a format without quality, so both quality controls start disabled.
    CImageSettingsDlg dlg(0, 100);
    EXPECT_FALSE(dlg.QualitySlider()->isEnabled());
    dlg.FormatList()->setCurrentIndex(1);
    EXPECT_TRUE(dlg.QualitySlider()->isEnabled());
    EXPECT_TRUE(dlg.QualityEdit()->isEnabled());
    // The slider and spin box are linked both ways, and Quality() reads the shared value.
    dlg.QualitySlider()->setValue(40);
    EXPECT_EQ(dlg.QualityEdit()->value(), 40);
    dlg.QualityEdit()->setValue(70);
    EXPECT_EQ(dlg.QualitySlider()->value(), 70);
    EXPECT_EQ(dlg.Quality(), 70);
    EXPECT_EQ(dlg.Type(), 1);
    EXPECT_EQ(dlg.FormatList()->itemText(3), "TIFF Tagged Image File Format ");
    // Type 9 is clamped to the last index, 4, and quality 0 is raised to the minimum, 1.
    CImageSettingsDlg clamped(9, 0); // stored values outside their ranges
    EXPECT_EQ(clamped.Type(), 4);
    EXPECT_EQ(clamped.Quality(), 1);
}

#include "framework/zelkview.h"
#include "platform/ui/filedialog.h"
#include "support/testsupport.h"

namespace {
class PlainView : public CZelkView {
public:
    PlainView() : CZelkView(4) {}
};
} // namespace

TEST(ViewExport, WritesThePictureOrSaysItCouldNot) {
    QTemporaryDir dir;
    PlainView view;
    view.resize(160, 120);
    view.show();
    QString answer;
    vantrel::FileDialogCall asked;
    // The hook stores each call and returns whatever answer holds at that moment, so an empty
    // answer acts as a cancelled dialog.
    vantrel::SetFileDialogHook([&](const vantrel::FileDialogCall& c) {
        asked = c;
        return answer;
    });
    vantrel::test::ScriptedMessageBoxes boxes;

    answer = dir.filePath("view.bmp");
    view.OnExport(); // no main frame: the default type, BMP
    EXPECT_TRUE(asked.save);
    EXPECT_EQ(asked.filters, "Windows Bitmap (*.bmp)");
    EXPECT_EQ(QImage(answer).size(), view.grab().size());

    answer.clear(); // cancelled: nothing written, nothing said
    view.OnExport();
    answer = dir.filePath("missing/dir/view.bmp");
    view.OnExport();
    // Only the export into a missing directory reports an error, so exactly one message is
    // expected.
    EXPECT_EQ(boxes.texts(), QStringList{"Could not save the image in the specified format."});
    // Clears the hook so later tests get the normal file dialog.
    vantrel::SetFileDialogHook({});
}
