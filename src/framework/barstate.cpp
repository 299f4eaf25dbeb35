#include "framework/barstate.h"

#include <QDataStream>
#include <QMainWindow>

namespace {

// The markers and limits of the layout a main window saves.
constexpr qint32 kVersionMarker = 0xff;
constexpr quint8 kDockStateMarker = 0xfd;
constexpr quint8 kToolBarStateMarker = 0xfc;
constexpr qint32 kDockAreas = 4;
// No window of the program has more than a handful of toolbars; a layout of more is damage.
constexpr qint32 kMaxToolBarEntries = 32;
// A state of the program's windows takes a few hundred bytes.
constexpr qsizetype kMaxStateBytes = 16 * 1024;
// An entry's fixed part after its name: shown flag, position, size and two geometry words.
constexpr qsizetype kEntryFixedBytes = 1 + 4 + 4 + 4 + 4;

class Reader {
public:
    explicit Reader(const QByteArray& bytes) : m_bytes(bytes) {}

    qsizetype Left() const { return m_bytes.size() - m_pos; }
    bool U8(quint8* v) {
        if (Left() < 1) return false;
        *v = static_cast<quint8>(m_bytes[m_pos++]);
        return true;
    }
    // The stream's integers are big-endian.
    bool I32(qint32* v) {
        if (Left() < 4) return false;
        quint32 u = 0;
        for (int i = 0; i < 4; ++i) u = (u << 8) | static_cast<quint8>(m_bytes[m_pos++]);
        *v = static_cast<qint32>(u);
        return true;
    }
    bool Skip(qsizetype n) {
        if (n < 0 || Left() < n) return false;
        m_pos += n;
        return true;
    }
    // A string: its length in bytes (all ones for a null string), then UTF-16 code units.
    bool String() {
        qint32 n = 0;
        if (!I32(&n)) return false;
        if (static_cast<quint32>(n) == 0xFFFFFFFFu) return true;
        return n >= 0 && n % 2 == 0 && Skip(n);
    }

private:
    const QByteArray& m_bytes;
    qsizetype m_pos = 0;
};

bool DockLayoutIsEmpty(Reader& r) {
    qint32 areas = 0, w = 0, h = 0, corner = 0;
    if (!r.I32(&areas) || areas != 0) return false;
    if (!r.I32(&w) || !r.I32(&h)) return false;
    for (int i = 0; i < 4; ++i)
        if (!r.I32(&corner)) return false;
    return true;
}

bool ToolBarLayoutFits(Reader& r) {
    qint32 lines = 0;
    if (!r.I32(&lines) || lines < 0 || lines > kMaxToolBarEntries) return false;
    qint32 entries = 0;
    for (qint32 l = 0; l < lines; ++l) {
        qint32 area = 0, count = 0;
        if (!r.I32(&area) || area < 0 || area >= kDockAreas) return false;
        if (!r.I32(&count) || count < 0 || count > kMaxToolBarEntries - entries) return false;
        entries += count;
        for (qint32 k = 0; k < count; ++k)
            if (!r.String() || !r.Skip(kEntryFixedBytes)) return false;
    }
    return true;
}

} // namespace

bool IsUsableBarState(const QByteArray& state) {
    if (state.isEmpty() || state.size() > kMaxStateBytes) return false;
    Reader r(state);
    qint32 marker = 0, version = 0;
    if (!r.I32(&marker) || marker != kVersionMarker || !r.I32(&version)) return false;
    bool docks = false, toolBars = false;
    while (r.Left() > 0) {
        quint8 section = 0;
        r.U8(&section);
        if (section == kDockStateMarker && !docks) {
            docks = true;
            if (!DockLayoutIsEmpty(r)) return false;
        } else if (section == kToolBarStateMarker && !toolBars) {
            toolBars = true;
            if (!ToolBarLayoutFits(r)) return false;
        } else {
            return false;
        }
    }
    return toolBars;
}

bool RestoreBarState(QMainWindow* window, const QByteArray& state) {
    if (!window || !IsUsableBarState(state)) return false;
    return window->restoreState(state);
}
