#pragma once
// A view's data-file section written to and read from memory, as the container does it.
#include "framework/archive.h"
#include "framework/datacrc16.h"
#include "framework/zelkview.h"

#include <QBuffer>
#include <QByteArray>
#include <gtest/gtest.h>

namespace viewsection {

// The view's whole section, its section header first.
inline QByteArray Save(CZelkView& view, std::int32_t kind = FILEKIND_DATA) {
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    CArchive ar(&buf, CArchive::Store);
    DataFileContext ctx{kind, &ar};
    EXPECT_TRUE(view.SaveSection(&ctx));
    return bytes;
}

// Loads a section saved by Save (the section header is read by the container, not the view).
inline bool Load(CZelkView& view, QByteArray section, std::int32_t kind = FILEKIND_DATA) {
    QBuffer buf(&section);
    buf.open(QIODevice::ReadOnly);
    buf.seek(6);
    CArchive ar(&buf, CArchive::Load);
    DataFileContext ctx{kind, &ar};
    return view.LoadSection(&ctx);
}

} // namespace viewsection
