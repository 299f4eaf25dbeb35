#pragma once
// The views' share of a text export: each view adds its part to the export file the document
// began.
#include <QByteArray>
#include <QString>

class CZelkView;

// Writes `text` after what the export file `path` holds. The file is replaced by a complete
// new one (written beside it through QSaveFile), so a failed write leaves it as it was and is
// never reported as saved. On failure `view` shows "Could not save file" and false comes back.
bool AppendExportText(CZelkView& view, const QString& path, const QByteArray& text);
