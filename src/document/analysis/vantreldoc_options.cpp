// The measurement document's analysis options: the Data Analysis and Magnification Factor
// commands, the angle units, and the divergence of the measured widths.
#include "document/vantreldoc.h"

#include "framework/commands.h"
#include "framework/updatecodes.h"
#include "framework/zelkframe.h"
#include "document/analysis/analysisoptionsdlg.h"

#include <algorithm>
#include <cmath>
#include <cstring>

float CVantrelDoc::ComputeDivergence(int nAxis) {
    // The divergence uses the width at the clip level registered for it (m_nDivClip), with the
    // method, focal length, distance and angle units from the options.
    const float w = GetClipWidthUm(nAxis, m_nDivClip);
    return DivergenceOfWidth(m_nDivMethod, w, m_fFocalLength, m_fDistance, m_nAngleUnits);
}

void CVantrelDoc::GetDivergenceLabel(char* pBuf, int nAxis, int nBufSize) {
    if (!pBuf || nBufSize <= 0) return;
    const QByteArray text =
        DivergenceLabel(m_nIsoMethod, m_bElliptic != 0, m_nDivMethod, m_nAngleUnits, m_nDivClip, nAxis).toLatin1();
    // Cut to the buffer, always terminated.
    const std::size_t n = std::min<std::size_t>(std::size_t(text.size()), std::size_t(nBufSize) - 1);
    // Example: a 20-character label in an 8-byte buffer keeps its first 7 characters, and pBuf[7]
    // gets the terminator.
    std::memcpy(pBuf, text.constData(), n);
    pBuf[n] = '\0';
}

void CVantrelDoc::OnDataAnalysis() {
    // Updates stay locked from before the divergence level is removed until it is registered again
    // and the views are told.
    LockUpdates();
    // The divergence level is registered again below, under the options then in force.
    RemoveClipLevel(m_nDivClip, DIV_CLIP_OWNER);
    CDataAnalysis dlg(OptionsFromRecord(*this), CZelkFrame::Main());
    const bool ok = RunModal(dlg) == QDialog::Accepted;
    unsigned flags = 0;
    if (ok) flags = ApplyOptions(*this, dlg.Options());
    // The level is registered again on cancel too, because it was removed before the dialog ran.
    if (m_nDivMethod != DIV_OFF) AddClipLevel(m_nDivClip, DIV_CLIP_OWNER);
    if (ok) {
        const AnalysisOptions& o = dlg.Options();
        // Propagation mode is switched through its setter only when the dialog changed it.
        if (o.bPropagation != (m_bRuduRovpagation != 0)) SetRuduRovpagationAnalysis(o.bPropagation);
        m_nFitWeighting = o.bWeighting ? 1 : 0;
        // The views hear only of the changes ApplyOptions reported in flags.
        if (flags != 0) UpdateAllViews(nullptr, MakeHint(WM_ANALYSISCHANGED, flags));
    }
    UnlockUpdates();
}

void CVantrelDoc::OnMagnificationFactor() {
    // A factor that is not a usable number shows as 1.
    const float shown =
        m_fMagnification > 0.0f && std::isfinite(1.0f / m_fMagnification) ? 1.0f / m_fMagnification : 1.0f;
    CMagnificationFactorDlg dlg(shown, CZelkFrame::Main());
    // The factor from the dialog is stored as its reciprocal, the form the rest of the document
    // reads.
    if (RunModal(dlg) == QDialog::Accepted) m_fMagnification = 1.0f / dlg.Factor();
}

void CVantrelDoc::OnAngleUnits(int nUnits) {
    m_nAngleUnits = static_cast<std::int16_t>(nUnits);
    UpdateAllViews(nullptr, MakeHint(WM_ANALYSISCHANGED, ACF_ANGLEUNITS));
}

bool CVantrelDoc::OnOptionsCommand(unsigned id) {
    switch (id) {
    case ID_DATA_ANALYSIS: OnDataAnalysis(); return true;
    case ID_MAGNIFICATION_FACTOR: OnMagnificationFactor(); return true;
    case ID_ANGLE_MRAD: OnAngleUnits(ANGLE_MRAD); return true;
    case ID_ANGLE_DEG: OnAngleUnits(ANGLE_DEG); return true;
    default: return false;
    }
}

bool CVantrelDoc::OnUpdateOptionsCommand(CCmdUI& ui) {
    switch (ui.id) {
    case ID_DATA_ANALYSIS: ui.Enable(true); return true;
    case ID_MAGNIFICATION_FACTOR: ui.Enable(m_nAcqMode != ACQ_LASERPOS); return true;
    case ID_ANGLE_MRAD:
    case ID_ANGLE_DEG:
        ui.Enable(true);
        // Each angle unit item is checked when it is the unit in force.
        ui.SetCheck(m_nAngleUnits == (ui.id == ID_ANGLE_DEG ? ANGLE_DEG : ANGLE_MRAD));
        return true;
    default: return false;
    }
}
