/*
 * Lets the user pick one of five picture formats and a JPEG quality, which Type and Quality return
 * once the dialog closes. The combo's index is the format number. The slider and spin box mirror
 * each other, so either one edits the single quality value. The quality controls are enabled only
 * while the format is JPEG.
 */
#include "framework/imagesettingsdlg.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>
#include <algorithm>

CImageSettingsDlg::CImageSettingsDlg(int type, int quality, QWidget* parent)
    : QDialog(parent), m_nType(std::clamp(type, 0, 4)), m_nQuality(std::clamp(quality, 1, 100)) {
    setWindowTitle(QStringLiteral("Image Settings"));
    m_format = new QComboBox(this);
    // Listed in IMAGE_* order, since the current index is stored as the type.
    m_format->addItems({QStringLiteral("BMP Windows Bitmap"), QStringLiteral("JPEG File Interchange Format"),
                        QStringLiteral("GIF Graphics Interchange Format"),
                        QStringLiteral("TIFF Tagged Image File Format "),
                        QStringLiteral("PNG Portable Network Graphics")});
    m_format->setCurrentIndex(m_nType);

    m_slider = new QSlider(Qt::Horizontal, this);
    m_slider->setRange(1, 100);
    m_slider->setTickPosition(QSlider::TicksBelow);
    m_slider->setTickInterval(10);
    m_slider->setValue(m_nQuality);
    m_edit = new QSpinBox(this);
    m_edit->setRange(1, 100);
    m_edit->setValue(m_nQuality);

    auto* formatBox = new QGroupBox(QStringLiteral("Image Format"), this);
    (new QVBoxLayout(formatBox))->addWidget(m_format);
    auto* jpegBox = new QGroupBox(QStringLiteral("JPEG Compression"), this);
    auto* grid = new QGridLayout(jpegBox);
    grid->addWidget(m_slider, 0, 0, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("Smaller File (lower quality)"), jpegBox), 1, 0, Qt::AlignLeft);
    grid->addWidget(new QLabel(QStringLiteral("Largerr File (higher quality)"), jpegBox), 1, 1, Qt::AlignRight);
    grid->addWidget(m_edit, 2, 0, 1, 2, Qt::AlignHCenter);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(formatBox);
    layout->addWidget(jpegBox);
    layout->addWidget(buttons);

    // Connected only after the initial values are set, so setting up the controls runs none of
    // these handlers.
    connect(m_format, &QComboBox::currentIndexChanged, this, [this](int i) {
        m_nType = i;
        UpdateQualityControls();
    });
    // Each control sets the other; the echoed setValue finds the value already equal and emits
    // nothing, so the exchange stops after one round.
    connect(m_slider, &QSlider::valueChanged, this, [this](int v) {
        m_nQuality = v;
        m_edit->setValue(v);
    });
    connect(m_edit, &QSpinBox::valueChanged, this, [this](int v) {
        m_nQuality = v;
        m_slider->setValue(v);
    });
    UpdateQualityControls();
}

void CImageSettingsDlg::UpdateQualityControls() {
    // 1 is IMAGE_JPEG; the other formats take no quality.
    const bool jpeg = m_nType == 1;
    m_slider->setEnabled(jpeg);
    m_edit->setEnabled(jpeg);
}
