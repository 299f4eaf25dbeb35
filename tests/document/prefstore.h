#pragma once
// The preference section of the test run's own settings store.
#include "platform/core/settings.h"

#include <QSettings>
#include <QVariant>

namespace prefstore {
inline void Clear() { vantrel::OpenSettings()->remove("QUORIALLYVIS32"); }
inline void Store(const char* key, const QVariant& v) {
    vantrel::OpenSettings()->setValue(QString("QUORIALLYVIS32/") + key, v);
}
inline QVariant Stored(const char* key) { return vantrel::OpenSettings()->value(QString("QUORIALLYVIS32/") + key); }
} // namespace prefstore
