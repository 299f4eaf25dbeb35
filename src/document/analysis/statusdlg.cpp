/*
 * Builds the Status dialog from a document's settings and shows them as a form of read-only,
 * mouse-selectable labels. StatusTexts turns each setting into a label and text pair. Enumerated
 * settings go through Choice, which picks a string table entry by the setting's offset from its
 * first value. Numbers are formatted with fixed precision. The constructor adds one QLabel per
 * pair, named after its row label, and TextOf finds a value again by that name. The texts are read
 * once, when the dialog is built, and later changes to the document are not shown.
 */
#include "document/analysis/statusdlg.h"

#include "document/camera/camerasession.h"
#include "document/vantreldocdata.h"
#include "platform/core/stringtable.h"
#include "platform/types/exposure.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {
using vantrel::LoadString;

// The text of `value` among `ids` (indexed from `first`), or an empty string for a value the
// settings do not know.
QString Choice(int value, int first, std::initializer_list<unsigned> ids) {
    // Example: with first 1 and three ids, the value 1 picks the first id, 3 picks the last, and 0
    // or 4 fall outside and give an empty string.
    const int i = value - first;
    return i >= 0 && i < static_cast<int>(ids.size()) ? LoadString(*(ids.begin() + i)) : QString();
}
} // namespace

std::vector<std::pair<QString, QString>> StatusTexts(const CVantrelDocLSData& d) {
    const QString camera =
        vantrel::FormatString(IDS_CAMERA_NAME_FORMAT, "sd", d.GetSensor().toUtf8().constData(), int(d.m_nCameraSerial));
    // The mode text is the acquisition mode's text followed by fixed string table pieces, with the
    // AutoTrack on or off text between them.
    const QString mode = Choice(d.m_nAcqMode, 0, {140, 139, 141}) + LoadString(179) +
                         LoadString(d.m_bAutoTrack ? 190 : 191) + LoadString(180);
    // Exposure is kept in raw units and scaled to ms by kExposureMsPerRaw. The magnification is
    // kept as its reciprocal, so a stored 0.5 shows 2.000. ISO Profile values start at 1; the
    // other choices start at 0.
    return {
        {QStringLiteral("Video Format:"), QStringLiteral("Digital 12 Bit via IEEE 1394")},
        {QStringLiteral("Camera:"), camera},
        {QStringLiteral("Equivalent Pixel Dimension:"),
         QString::asprintf("%.3f", double(d.m_fPixelSize)) + QStringLiteral(" µm")},
        {QStringLiteral("Exposure:"), QString::asprintf("%.3f ms", d.m_nExposure * kExposureMsPerRaw)},
        {QStringLiteral("Gain:"), QString::asprintf("%d dB", int(d.m_nGain))},
        {QStringLiteral("Acquisition Mode:"), mode},
        {QStringLiteral("Trigger Mode:"), Choice(d.m_nTriggerMode, 0, {142, 143, 144})},
        {QStringLiteral("Background Correction:"), Choice(d.m_nBackgroundType, 0, {156, 137, 138})},
        {QStringLiteral("ISO Profile:"), Choice(d.m_nIsoMethod, 1, {134, 135, 136})},
        {QStringLiteral("Magnification Factor:"), QString::asprintf("%.3f", 1.0 / double(d.m_fMagnification))},
    };
}

CStatusDlg::CStatusDlg(const CVantrelDocLSData& data, QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Status"));
    auto* form = new QFormLayout;
    for (const auto& [label, text] : StatusTexts(data)) {
        auto* value = new QLabel(text);
        // The object name is the row label, which is the key TextOf searches by.
        value->setObjectName(label);
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
        form->addRow(label, value);
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
}

QString CStatusDlg::TextOf(const QString& label) const {
    // findChild searches the dialog's children by object name, so a label that names no row gives
    // an empty string.
    const auto* value = findChild<QLabel*>(label);
    return value ? value->text() : QString();
}
