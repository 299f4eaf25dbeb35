// The measurement document's energy calibration: its list of entries, the active entry, the
// energy per count that the analysis and the views use, the unit captions and the database
// files. The arithmetic and the file layout are energycalib's.
#include "document/vantreldoc.h"

#include "framework/commands.h"
#include "platform/core/readablefile.h"
#include "framework/updatecodes.h"
#include "framework/zelkframe.h"
#include "document/background/background.h"
#include "document/energy/energycalib.h"
#include "document/energy/energycalibdlg.h"
#include "platform/core/cp1252.h"
#include "platform/core/stringtable.h"

#include <QFile>
#include <QGuiApplication>
#include <QSaveFile>
#include <cstring>

namespace {

// A text stored in a record field only when the code page holds it whole and it fits in
// `size` bytes; the byte after them stays the terminator, also in the database file.
bool StoreText(const QString& text, char* field, std::size_t size) {
    // Converts into the field, then reads the field back; a text that lost characters to the code
    // page or was cut at `size` bytes no longer matches, so the caller refuses it.
    StringToCp1252(text, field, size);
    return Cp1252ToString(field, size) == text;
}

// Shows the wait cursor for the lifetime of the object and restores it on every return path of the
// function that holds it.
class WaitCursor {
public:
    WaitCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QGuiApplication::restoreOverrideCursor(); }
};

} // namespace

int CVantrelDoc::AddEnergyCalibration(const QString& descriptor, float fEnergy, const QString& units) {
    CEnergyCalibDataLS e;
    // Either text not fitting returns -1 before the list is touched, so nothing is added or
    // replaced.
    if (!StoreText(descriptor, e.m_szDescriptor, sizeof e.m_szDescriptor - 1) ||
        !StoreText(units, e.m_szUnits, sizeof e.m_szUnits - 1))
        return -1;
    e.m_fEnergy = fEnergy;
    // The entry keeps the beam's total counts, the gain and the exposure at calibration time;
    // GetEnergyPerCount later hands the entry to energycalib::EnergyPerCount together with the
    // document's gain and exposure at that later time.
    e.m_nTotalCounts = m_beam.nTotalCounts;
    double date = 0.0;
    // Without a record date the entry stores 0.0 marked DATE_INVALID.
    const bool dated = CurrentRecordDate(&date);
    e.m_dtDate = dated ? date : 0.0;
    e.m_dtDateStatus = dated ? DATE_VALID : DATE_INVALID;
    e.m_nGain = m_nGain;
    e.m_fExposure = energycalib::ExposureMs(m_nExposure);
    // An existing entry that SameCalibration matches is overwritten in place and keeps its index;
    // otherwise the entry is appended, so the result is always a valid index.
    for (std::size_t i = 0; i < m_arrEnergyCalib.size(); ++i) {
        if (energycalib::SameCalibration(m_arrEnergyCalib[i], e)) {
            m_arrEnergyCalib[i] = e;
            return static_cast<int>(i);
        }
    }
    m_arrEnergyCalib.push_back(e);
    return static_cast<int>(m_arrEnergyCalib.size() - 1);
}

bool CVantrelDoc::DeleteEnergyCalibration(int i) {
    if (i < 0 || i >= GetEnergyCalibrationCount()) return false;
    // Later entries shift down by one, so any index held for them goes down by one.
    m_arrEnergyCalib.erase(m_arrEnergyCalib.begin() + i);
    return true;
}

bool CVantrelDoc::GetEnergyCalibration(int i, CEnergyCalibDataLS* pOut) {
    if (!pOut || i < 0 || i >= GetEnergyCalibrationCount()) return false;
    *pOut = m_arrEnergyCalib[static_cast<std::size_t>(i)];
    return true;
}

bool CVantrelDoc::SelectEnergyCalibration(int i) {
    // Clearing the selection with -1 always succeeds and, unlike a valid index, sends no update to
    // the views.
    if (i == -1) {
        m_nEnergyCalib = -1;
        return true;
    }
    if (i < 0 || i >= GetEnergyCalibrationCount()) return false;
    m_nEnergyCalib = static_cast<std::int16_t>(i);
    UpdateAllViews(nullptr, MakeHint(WM_ANALYSISCHANGED, ACF_ENERGY));
    return true;
}

bool CVantrelDoc::SaveEnergyCalibrations(const QString& path) {
    WaitCursor wait;
    // QSaveFile writes to a temporary file and replaces `path` only on commit, so a short write or
    // a failed commit leaves any earlier database as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return false;
    const QByteArray bytes = energycalib::WriteDatabase(m_arrEnergyCalib, m_nEnergyCalib);
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

bool CVantrelDoc::LoadEnergyCalibrations(const QString& path, bool* pBadFormat) {
    if (pBadFormat) *pBadFormat = false;
    QFile file(path);
    // A missing database is not an error: the list is emptied, no entry is active, and the result
    // is true.
    if (!file.exists()) {
        m_arrEnergyCalib.clear();
        SelectEnergyCalibration(-1);
        return true;
    }
    WaitCursor wait;
    if (!vantrel::OpenReadableFile(file)) return false;
    const QByteArray bytes = file.readAll();
    // A read error returns false with the list and selection unchanged.
    if (file.error() != QFileDevice::NoError) return false;
    std::vector<CEnergyCalibDataLS> entries;
    std::int16_t active = -1;
    // Empty keeps the current list and returns true; BadFormat keeps it and returns false. On Read
    // the active index is cleared first, so an out-of-range active index from the file leaves no
    // entry selected instead of an old index pointing into the new list.
    switch (energycalib::ReadDatabase(bytes, &entries, &active)) {
    case energycalib::ReadResult::Empty: break;
    case energycalib::ReadResult::BadFormat:
        if (pBadFormat) *pBadFormat = true;
        return false;
    case energycalib::ReadResult::Read:
        m_arrEnergyCalib = std::move(entries);
        m_nEnergyCalib = -1;
        SelectEnergyCalibration(active);
        break;
    }
    return true;
}

float CVantrelDoc::GetEnergyPerCount() {
    CEnergyCalibDataLS e;
    // No active entry, or an index out of range, gives 0 energy per count.
    if (!GetEnergyCalibration(GetSelectedEnergyCalibration(), &e)) return 0.0f;
    return energycalib::EnergyPerCount(&e, m_nGain, m_nExposure);
}

float CVantrelDoc::ComputeTotalEnergy() {
    if (!m_bEnergy) return 0.0f;
    // The product is taken in double. Example: 0.5 per count × 2,000,000 counts = 1,000,000. With
    // energy off the result is always 0.
    return float(double(GetEnergyPerCount()) * double(m_beam.nTotalCounts));
}

std::uint16_t CVantrelDoc::GetEnergyUnitId() {
    CEnergyCalibDataLS e;
    // With no active entry UnitId gets a null pointer and chooses the unit itself.
    return energycalib::UnitId(GetEnergyCalibration(GetSelectedEnergyCalibration(), &e) ? &e : nullptr);
}

QString* CVantrelDoc::GetEnergyCaption(QString* pOut) {
    if (pOut)
        *pOut = vantrel::LoadString(IDS_OPEN_PAREN) + vantrel::LoadString(GetEnergyUnitId()) +
                vantrel::LoadString(IDS_CLOSE_PAREN);
    return pOut;
}

QString* CVantrelDoc::GetEnergyDensityCaption(QString* pOut) {
    if (!pOut) return pOut;
    // Energy mode gives "(<unit><per cm²>)" from four table strings; otherwise the counts caption.
    if (m_bEnergy)
        *pOut = vantrel::LoadString(IDS_OPEN_PAREN) + vantrel::LoadString(GetEnergyUnitId()) +
                vantrel::LoadString(IDS_PER_CM2) + vantrel::LoadString(IDS_CLOSE_PAREN);
    else *pOut = vantrel::LoadString(IDS_COUNTS_CAPTION);
    return pOut;
}

void CVantrelDoc::OnEnergyCalibration() {
    CEnergyCalibDlg dlg(*this, CZelkFrame::Main());
    RunModal(dlg);
}

bool CVantrelDoc::OnEnergyCommand(unsigned id) {
    // Other ids return false so the caller can route them elsewhere.
    if (id != ID_ENERGY_CALIBRATION) return false;
    OnEnergyCalibration();
    return true;
}

bool CVantrelDoc::OnUpdateEnergyCommand(CCmdUI& ui) {
    if (ui.id != ID_ENERGY_CALIBRATION) return false;
    // The command is enabled only when energy mode is on and m_bRuduRovpagation is zero.
    ui.Enable(m_bEnergy != 0 && m_bRuduRovpagation == 0);
    return true;
}
