/*
 * A dialog that lists, adds, deletes, activates, loads and saves the document's energy
 * calibrations. Row i stands for the document's entry i, and the single checked row mirrors the
 * document's selected entry. Every change goes to the document first, and the rows follow its
 * result. m_bFilling is held around each programmatic change to rows or checks, so the
 * item-changed and current-row slots ignore the signals those changes emit.
 */
#include "document/energy/energycalibdlg.h"

#include "framework/commands.h"
#include "document/background/background.h"
#include "document/camera/camerasettingsdlg.h"
#include "document/energy/energycalib.h"
#include "document/vantreldoc.h"
#include "platform/core/stringtable.h"
#include "platform/ui/filedialog.h"
#include "platform/ui/messagebox.h"

#include <QComboBox>
#include <QDateTime>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <cmath>

using vantrel::LoadString;

namespace {

// The load and save dialogs differ only in save; both filter for and default to *.pwr.
vantrel::FileDialogCall DatabaseDialog(bool save) {
    vantrel::FileDialogCall call;
    call.save = save;
    call.title = QStringLiteral("Select Energy Calibration File");
    call.filters = QStringLiteral("Energy Calibration File (*.pwr)");
    call.defaultSuffix = QStringLiteral("pwr");
    return call;
}

} // namespace

void RegisterEnergyCommands() {
    static const CommandSpec kSpecs[] = {
        {ID_ENERGY_CALIBRATION, "Energy Calibration...", nullptr},
    };
    CommandTable::Register(kSpecs);
}

CEnergyCalibDlg::CEnergyCalibDlg(CVantrelDoc& doc, QWidget* parent) : QDialog(parent), m_doc(doc) {
    setWindowTitle(QStringLiteral("Energy Calibration"));
    m_pList = new QTreeWidget;
    m_pList->setRootIsDecorated(false);
    m_pList->setColumnCount(3);
    m_pList->setHeaderLabels(
        {LoadString(IDS_COL_DESCRIPTOR), LoadString(IDS_COL_REF_ENERGY), LoadString(IDS_COL_DATE)});
    // The energy and the date always show whole; the descriptor takes the rest of the width.
    m_pList->header()->setStretchLastSection(false);
    m_pList->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    m_pList->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    m_pList->header()->setSectionResizeMode(2, QHeaderView::ResizeToContents);
    m_pList->headerItem()->setTextAlignment(1, Qt::AlignRight);
    m_pList->headerItem()->setTextAlignment(2, Qt::AlignRight);
    m_pList->setMinimumWidth(500);
    // The filter lets eventFilter turn Delete and Space on the list into delete and activate.
    m_pList->installEventFilter(this);
    m_pDescriptor = new QLineEdit;
    // The limit keeps a descriptor shorter than the 256 bytes the database file stores for it.
    m_pDescriptor->setMaxLength(255);
    m_pEnergy = new QLineEdit;
    m_pUnits = new QComboBox;
    for (unsigned id = IDS_ENERGY_UNIT_FIRST; id <= IDS_ENERGY_UNIT_LAST; ++id) m_pUnits->addItem(LoadString(id));
    m_pUnits->setCurrentIndex(0);
    m_pCalibrate = new QPushButton(QStringLiteral("Cali&brate"));
    m_pDelete = new QPushButton(QStringLiteral("De&lete"));
    m_pLoad = new QPushButton(QStringLiteral("Lo&ad..."));
    m_pSave = new QPushButton(QStringLiteral("&Save..."));
    m_pClose = new QPushButton(QStringLiteral("&Close"));
    // With no button auto-default, Return in a field does not press Calibrate or Close.
    for (QPushButton* b : {m_pCalibrate, m_pDelete, m_pLoad, m_pSave, m_pClose}) b->setAutoDefault(false);

    auto* fields = new QFormLayout;
    fields->addRow(QStringLiteral("&Descriptor:"), m_pDescriptor);
    fields->addRow(QStringLiteral("&Reference Energy:"), m_pEnergy);
    fields->addRow(QStringLiteral("&Units:"), m_pUnits);
    auto* buttons = new QHBoxLayout;
    for (QPushButton* b : {m_pCalibrate, m_pDelete, m_pLoad, m_pSave}) buttons->addWidget(b);
    buttons->addStretch();
    buttons->addWidget(m_pClose);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_pList);
    layout->addLayout(fields);
    layout->addLayout(buttons);

    connect(m_pCalibrate, &QPushButton::clicked, this, &CEnergyCalibDlg::OnCalibrate);
    connect(m_pDelete, &QPushButton::clicked, this, &CEnergyCalibDlg::OnDelete);
    connect(m_pLoad, &QPushButton::clicked, this, &CEnergyCalibDlg::OnLoad);
    connect(m_pSave, &QPushButton::clicked, this, &CEnergyCalibDlg::OnSave);
    // Close only rejects, since every change has already gone to the document.
    connect(m_pClose, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_pList, &QTreeWidget::itemChanged, this, &CEnergyCalibDlg::OnItemChanged);
    // Clicks, current-item changes and selection changes all go to OnCurrentRow, which reads the
    // current item itself, so their arguments are dropped.
    connect(m_pList, &QTreeWidget::itemClicked, this, [this] { OnCurrentRow(); });
    connect(m_pList, &QTreeWidget::currentItemChanged, this, [this] { OnCurrentRow(); });
    connect(m_pList, &QTreeWidget::itemSelectionChanged, this, [this] { OnCurrentRow(); });

    m_pDelete->setEnabled(false);
    FillRows();
    ClearFields();
}

QWidget* CEnergyCalibDlg::Control(unsigned id) const {
    switch (id) {
    case IDC_CALIB_LIST: return m_pList;
    case IDC_CALIB_DESCRIPTOR: return m_pDescriptor;
    case IDC_CALIB_ENERGY: return m_pEnergy;
    case IDC_CALIB_UNITS: return m_pUnits;
    case IDC_CALIB_CALIBRATE: return m_pCalibrate;
    case IDC_CALIB_DELETE: return m_pDelete;
    case IDC_CALIB_LOAD: return m_pLoad;
    case IDC_CALIB_SAVE: return m_pSave;
    case IDC_CALIB_CLOSE: return m_pClose;
    default: return nullptr;
    }
}

void CEnergyCalibDlg::Click(unsigned id) {
    if (auto* b = qobject_cast<QPushButton*>(Control(id))) b->click();
}

void CEnergyCalibDlg::SetRowTexts(QTreeWidgetItem* item, int i) {
    CEnergyCalibDataLS e;
    // A row whose index the document does not have keeps its old texts.
    if (!m_doc.GetEnergyCalibration(i, &e)) return;
    item->setText(0, energycalib::Descriptor(e));
    item->setText(1, QString::asprintf("%.2f ", double(e.m_fEnergy)) + energycalib::Units(e));
    // Only a date marked valid is shown. An invalid or null one, or one RecordDateTime cannot
    // convert, leaves the column empty.
    const QDateTime when = e.m_dtDateStatus == DATE_VALID ? RecordDateTime(e.m_dtDate) : QDateTime();
    item->setText(2, when.isValid() ? QLocale::system().toString(when, QLocale::ShortFormat) : QString());
    item->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
    item->setTextAlignment(2, Qt::AlignRight | Qt::AlignVCenter);
}

void CEnergyCalibDlg::FillRows() {
    m_bFilling = true;
    m_pList->clear();
    const int n = m_doc.GetEnergyCalibrationCount();
    m_pSave->setEnabled(n > 0);
    for (int i = 0; i < n; ++i) {
        auto* item = new QTreeWidgetItem(m_pList);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(0, Qt::Unchecked);
        SetRowTexts(item, i);
    }
    const int active = m_doc.GetSelectedEnergyCalibration();
    // An active index of -1, or one past the rows, finds no item, so no row is checked.
    if (QTreeWidgetItem* item = m_pList->topLevelItem(active)) item->setCheckState(0, Qt::Checked);
    m_bFilling = false;
}

// Checks row i and clears every other row, with m_bFilling held so OnItemChanged ignores these
// changes. An i of -1 clears all checks.
void CEnergyCalibDlg::CheckOnly(int i) {
    m_bFilling = true;
    for (int r = 0; r < m_pList->topLevelItemCount(); ++r)
        m_pList->topLevelItem(r)->setCheckState(0, r == i ? Qt::Checked : Qt::Unchecked);
    m_bFilling = false;
}

void CEnergyCalibDlg::ClearFields() {
    m_pDescriptor->clear();
    m_pEnergy->clear();
}

void CEnergyCalibDlg::ShowEntry(int i) {
    CEnergyCalibDataLS e;
    if (!m_doc.GetEnergyCalibration(i, &e)) return;
    m_pDescriptor->setText(energycalib::Descriptor(e));
    m_pEnergy->setText(QString::asprintf("%g", double(e.m_fEnergy)));
    const int unit = m_pUnits->findText(energycalib::Units(e));
    if (unit >= 0) m_pUnits->setCurrentIndex(unit);
}

void CEnergyCalibDlg::OnCurrentRow() {
    if (m_bFilling) return;
    QTreeWidgetItem* item = m_pList->currentItem();
    // A current item that is not selected, as after clearSelection, counts as no row: Delete is
    // disabled and the fields clear.
    const int i = item && item->isSelected() ? m_pList->indexOfTopLevelItem(item) : -1;
    if (i < 0) {
        m_pDelete->setEnabled(false);
        ClearFields();
        return;
    }
    m_pDelete->setEnabled(true);
    ShowEntry(i);
}

void CEnergyCalibDlg::OnItemChanged(QTreeWidgetItem* item, int column) {
    // Only the check box in column 0 matters here.
    if (m_bFilling || column != 0) return;
    const int i = m_pList->indexOfTopLevelItem(item);
    if (item->checkState(0) == Qt::Checked) {
        MakeActive(i);
    } else {
        // The active entry stays active until another is chosen: its check comes back.
        CheckOnly(m_doc.GetSelectedEnergyCalibration());
    }
}

// The document selects first. When it refuses, or i has no entry, the checks return to the
// document's active entry, so the list never shows an active entry the document lacks. The current
// item is moved under m_bFilling so OnCurrentRow does not fill the fields from it.
void CEnergyCalibDlg::MakeActive(int i) {
    CEnergyCalibDataLS e;
    if (!m_doc.GetEnergyCalibration(i, &e) || !m_doc.SelectEnergyCalibration(i)) {
        CheckOnly(m_doc.GetSelectedEnergyCalibration());
        return;
    }
    CheckOnly(i);
    m_bFilling = true;
    m_pList->setCurrentItem(m_pList->topLevelItem(i));
    m_bFilling = false;
}

void CEnergyCalibDlg::OnCalibrate() {
    const QString descriptor = m_pDescriptor->text();
    bool ok = false;
    const double energy = m_pEnergy->text().trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(energy)) {
        vantrel::MessageBox(this, LoadString(AFX_IDP_PARSE_REAL), {}, vantrel::MB_OK | vantrel::MB_ICONEXCLAMATION);
        m_pEnergy->setFocus();
        return;
    }
    // This is the same 1..1000 range that HasUsableNumbers requires of an entry read from a file.
    if (energy < 1.0 || energy > 1000.0) {
        QString text = LoadString(AFX_IDP_PARSE_REAL_RANGE);
        // The range message's %1 and %2 take the limits as text.
        text.replace(QStringLiteral("%1"), QStringLiteral("1")).replace(QStringLiteral("%2"), QStringLiteral("1000"));
        vantrel::MessageBox(this, text, {}, vantrel::MB_OK | vantrel::MB_ICONEXCLAMATION);
        m_pEnergy->setFocus();
        return;
    }
    const QString units = m_pUnits->currentText();
    // Each entry with the same descriptor, unit and energy asks whether to recalibrate. A No to
    // any of them abandons the whole calibration.
    for (int i = 0; i < m_doc.GetEnergyCalibrationCount(); ++i) {
        CEnergyCalibDataLS e;
        if (!m_doc.GetEnergyCalibration(i, &e)) continue;
        if (energycalib::Descriptor(e) == descriptor && energycalib::Units(e) == units &&
            e.m_fEnergy == float(energy) &&
            vantrel::MessageBox(this, LoadString(IDS_RECALIBRATE), {}, vantrel::MB_YESNO | vantrel::MB_ICONQUESTION) !=
                vantrel::IDYES)
            return;
    }
    // An index that already has a row gets its texts rewritten. An index past the last row gets a
    // new row. A negative index means the document added nothing.
    const int i = m_doc.AddEnergyCalibration(descriptor, float(energy), units);
    if (i < 0) return;
    m_bFilling = true;
    QTreeWidgetItem* item = m_pList->topLevelItem(i);
    if (!item) {
        item = new QTreeWidgetItem(m_pList);
        // A new row needs the user-checkable flag, as FillRows sets it, or its check box cannot be
        // toggled.
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    }
    SetRowTexts(item, i);
    m_bFilling = false;
    CheckOnly(i);
    m_doc.SelectEnergyCalibration(i);
    ClearFields();
    m_pDelete->setEnabled(false);
    m_pSave->setEnabled(true);
}

void CEnergyCalibDlg::OnDelete() {
    const QList<QTreeWidgetItem*> selected = m_pList->selectedItems();
    if (selected.isEmpty()) return;
    const int i = m_pList->indexOfTopLevelItem(selected.front());
    // This is read before the document deletes the entry, since afterwards the index belongs to
    // the next entry.
    const bool wasActive = m_doc.GetSelectedEnergyCalibration() == i;
    if (!m_doc.DeleteEnergyCalibration(i)) return;
    m_bFilling = true;
    // The row is removed under m_bFilling, so the signals its removal emits do not refill the
    // fields from a shifted index.
    delete m_pList->takeTopLevelItem(i);
    m_bFilling = false;
    if (wasActive) {
        m_doc.SelectEnergyCalibration(-1);
    } else {
        int checked = -1;
        for (int r = 0; r < m_pList->topLevelItemCount() && checked < 0; ++r)
            if (m_pList->topLevelItem(r)->checkState(0) == Qt::Checked) checked = r;
        // The entries after the deleted one moved down: the active one keeps its entry.
        if (checked >= 0) MakeActive(checked);
        else m_doc.SelectEnergyCalibration(-1);
    }
    // With no row selected, Delete stays disabled until another row is chosen.
    m_pList->clearSelection();
    m_pDelete->setEnabled(false);
    m_pSave->setEnabled(m_pList->topLevelItemCount() > 0);
    ClearFields();
}

void CEnergyCalibDlg::OnLoad() {
    if (vantrel::MessageBox(this,
                            QStringLiteral("This operation will erase all your previous energy calibration.\nDo you "
                                           "want to continue?"),
                            {}, vantrel::MB_YESNO | vantrel::MB_ICONQUESTION) != vantrel::IDYES)
        return;
    const QString path = vantrel::GetFileName(this, DatabaseDialog(false));
    if (path.isEmpty()) return;
    // badFormat tells an unreadable database apart from other failures, and so picks the message
    // shown.
    bool badFormat = false;
    if (m_doc.LoadEnergyCalibrations(path, &badFormat)) {
        // A successful load replaces every entry, so the rows are rebuilt from the document.
        FillRows();
        ClearFields();
        m_pDelete->setEnabled(false);
    } else {
        vantrel::MessageBox(this, badFormat ? QStringLiteral("Unexpected file format.") : QStringLiteral("Error"));
    }
}

void CEnergyCalibDlg::OnSave() {
    const QString path = vantrel::GetFileName(this, DatabaseDialog(true));
    if (path.isEmpty()) return;
    if (!m_doc.SaveEnergyCalibrations(path)) vantrel::MessageBox(this, QStringLiteral("Error"));
}

bool CEnergyCalibDlg::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_pList && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Delete) {
            OnDelete();
            return true;
        }
        // Space activates the current row as a check would. Returning true keeps the key from
        // reaching the list as well.
        if (key == Qt::Key_Space) {
            if (QTreeWidgetItem* item = m_pList->currentItem()) MakeActive(m_pList->indexOfTopLevelItem(item));
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}
