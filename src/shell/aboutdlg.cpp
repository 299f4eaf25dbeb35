/*
 * Builds the About box: an icon beside the program name, version, contact lines and a link label,
 * above an OK button, at a fixed size. CHyperlinkStatic draws its caption underlined in blue. With
 * mouse tracking on, it shows a hand cursor only while the pointer is over the caption's text. A
 * left click there emits opened and then asks the desktop to open the target.
 */
#include "shell/aboutdlg.h"
#include "shell/version.h"

#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QIcon>
#include <QMouseEvent>
#include <QStyle>
#include <QVBoxLayout>

namespace {
const char* kMakerSite = "https://www.quorial.example/";
}

// Mouse tracking makes mouseMoveEvent arrive without a button held, so the cursor changes as soon
// as the pointer moves onto or off the caption.
CHyperlinkStatic::CHyperlinkStatic(const QString& caption, QWidget* parent) : QLabel(caption, parent) {
    QFont f = font();
    f.setUnderline(true);
    setFont(f);
    QPalette p = palette();
    p.setColor(QPalette::WindowText, QColor(0, 0, 255));
    setPalette(p);
    setMouseTracking(true);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
}

// Measures the text's width and one line's height from the top-left corner, matching the left and
// top alignment set in the constructor; a point past the text's end or below that line is not on
// the caption.
bool CHyperlinkStatic::OverCaption(const QPoint& pos) const {
    const QFontMetrics fm(font());
    const QRect caption(0, 0, fm.horizontalAdvance(text()), fm.height());
    return caption.contains(pos);
}

void CHyperlinkStatic::mouseMoveEvent(QMouseEvent* e) {
    setCursor(OverCaption(e->position().toPoint()) ? Qt::PointingHandCursor : Qt::ArrowCursor);
    QLabel::mouseMoveEvent(e);
}

// Without this, a hand cursor set over the caption would stay when the pointer leaves the label.
void CHyperlinkStatic::leaveEvent(QEvent* e) {
    unsetCursor();
    QLabel::leaveEvent(e);
}

void CHyperlinkStatic::mousePressEvent(QMouseEvent* e) {
    // Nothing opens without a valid target; the press is passed on to QLabel either way.
    if (e->button() == Qt::LeftButton && OverCaption(e->position().toPoint()) && m_target.isValid()) {
        emit opened(m_target);
        QDesktopServices::openUrl(m_target);
    }
    QLabel::mousePressEvent(e);
}

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("About Vantrel"));
    auto* icon = new QLabel(this);
    icon->setPixmap(QIcon(QStringLiteral(":/icons/vantrel.svg")).pixmap(48, 48));
    auto* name = new QLabel(QStringLiteral("Vantrel"), this);
    QFont bold = name->font();
    bold.setBold(true);
    name->setFont(bold);
    auto* version = new QLabel(QStringLiteral("Version " VANTREL_VERSION_STRING), this);
    auto* contact = new QLabel(QStringLiteral("Quorial Inc.\nLaser beam diagnostics\nsupport@quorial.example"), this);
    m_link = new CHyperlinkStatic(QStringLiteral("www.quorial.example"), this);
    m_link->setObjectName(QStringLiteral("2027"));
    m_link->SetLink(QUrl(QString::fromLatin1(kMakerSite)));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);

    auto* text = new QVBoxLayout;
    text->addWidget(name);
    text->addWidget(version);
    text->addSpacing(8);
    text->addWidget(contact);
    text->addWidget(m_link);
    auto* row = new QHBoxLayout;
    row->addWidget(icon, 0, Qt::AlignTop);
    row->addLayout(text, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(row);
    layout->addWidget(buttons);
    // Fixed at the size hint once every widget is laid out, so the box cannot be resized.
    setFixedSize(sizeHint());
}
