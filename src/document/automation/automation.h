#pragma once
// The document's automation members: the 22 properties and 53 methods that other programs
// call, each with its dispatch id, its parameters and results, the checks made before the
// document operation runs and the refusals it answers. Nothing here knows the bus: values come
// in and go out as QVariants of fixed types (bool, qint16, qint32, double, QString, and the
// arrays QList<qint16>, QList<QList<qint16>>, QStringList); the shell's server puts them on it.
#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <span>

class CVantrelDoc;

// One member. Parameters and results are written "type:name ..." with the bus's type letters
// (b BOOL, n I2, i I4, d R4, s BSTR, an/aan/as arrays); a property has one result, its value.
struct AutomationMember {
    int id;           // the dispatch id
    const char* name; // as clients have always called it, typos included
    bool property;    // readable and writable
    const char* in;   // parameters (a property's setter takes its `out`)
    const char* out;  // results: the return value first, then the out parameters
    bool longRunning; // runs for a while (grabs, camera switch, file write): answered later
};

// A refused call: the code 1001 .. 1007 and its text with the numbers filled in.
struct AutomationError {
    int code = 0;
    QString text;
};

enum : int {
    AUTOERR_RANGE = 1001,
    AUTOERR_ARRAY = 1002,
    AUTOERR_SELECTION = 1003,
    AUTOERR_PARAMETERS = 1004,
    AUTOERR_NOT_ENABLED = 1005,
    AUTOERR_CAMERA = 1006,
    AUTOERR_CAMERA_LIST = 1007,
};

enum : unsigned {
    IDS_AUTO_RANGE_INT = 10565,
    IDS_AUTO_ARRAY = 10566,
    IDS_AUTO_SELECTION = 10567,
    IDS_AUTO_PARAMETERS = 10568,
    IDS_AUTO_NOT_ENABLED = 10569,
    IDS_AUTO_CAMERA = 10570,
    IDS_AUTO_RANGE_FLOAT = 10571,
    IDS_AUTO_CAMERA_LIST = 10572,
};

// The owner number under which automation registers clip levels.
enum : unsigned { AUTOMATION_CLIP_OWNER = 1 };

class CDocAutomation {
public:
    // All 75 members in dispatch-id order.
    static std::span<const AutomationMember> Members();
    // By name, exactly as written; null when there is none.
    static const AutomationMember* Find(const QString& name);
    // The parameter (or result) types of a member concatenated, e.g. "nd".
    static QString Signature(const char* spec);

    // Runs method `m` with arguments whose types match its parameters. True with the results
    // in `out`; false with the refusal in `error`, and then nothing changed.
    bool Call(CVantrelDoc& doc, const AutomationMember& m, const QVariantList& in, QVariantList* out,
              AutomationError* error);
    bool GetProperty(CVantrelDoc& doc, const AutomationMember& m, QVariant* value, AutomationError* error);
    bool SetProperty(CVantrelDoc& doc, const AutomationMember& m, const QVariant& value, AutomationError* error);

private:
    // ShowWindow as the last client wrote it, per document; unset reads the main window's state.
    const CVantrelDoc* m_pShowDoc = nullptr;
    int m_nShowWindow = -1;
};
