#include "views/live/livedialogs.h"

#include "views/live/liveview.h"
#include "platform/core/stringtable.h"

#include <QButtonGroup>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QPainter>
#include <QRadioButton>
#include <QVBoxLayout>

CSelectColors::CSelectColors(int index, QWidget* parent)
    : QDialog(parent), m_nIndex(index), m_pGroup(new QButtonGroup(this)) {
    setObjectName(QString::number(IDD_SELECT_COLORS));
    setWindowTitle(vantrel::LoadString(IDS_SELECT_COLORS));
    auto* layout = new QVBoxLayout(this);
    auto* box = new QGroupBox(vantrel::LoadString(IDS_COLOR_SCALE_GROUP), this);
    auto* boxLayout = new QVBoxLayout(box);
    static const char* const kTexts[PAL_COUNT] = {"Rainbo&w", "Gra&y", "&Red", "&Green", "&Blue"};
    for (int i = 0; i < PAL_COUNT; ++i) {
        auto* button = new QRadioButton(QString::fromUtf8(kTexts[i]), box);
        button->setObjectName(QString::number(IDC_RAINBOW + static_cast<unsigned>(i)));
        m_pGroup->addButton(button, i);
        boxLayout->addWidget(button);
    }
    if (QAbstractButton* b = m_pGroup->button(index)) b->setChecked(true);
    connect(m_pGroup, &QButtonGroup::idClicked, this, [this](int id) { m_nIndex = id; });
    layout->addWidget(box);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

CViewFinder::CViewFinder(QWidget* owner) : QDialog(owner) {
    setObjectName(QString::number(IDD_VIEW_FINDER));
    setWindowTitle(vantrel::LoadString(IDS_VIEW_FINDER_TITLE));
    setModal(false);
    setAttribute(Qt::WA_OpaquePaintEvent);
    resize(200, 150);
}

void CViewFinder::Open() {
    m_bClosed = false;
    show();
}

void CViewFinder::Close() {
    m_bClosed = true;
    hide();
}

void CViewFinder::reject() { Close(); }

void CViewFinder::SetSource(const QImage& image, const QRect& source) {
    m_image = image;
    m_source = source;
    update();
}

void CViewFinder::paintEvent(QPaintEvent*) {
    QPainter p(this);
    if (m_image.isNull() || m_source.isEmpty()) {
        p.fillRect(rect(), Qt::black);
        return;
    }
    p.drawImage(rect(), m_image, m_source);
}
