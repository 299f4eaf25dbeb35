#pragma once
// The time statistics variables: one table row per variable number (1 .. 34) with its caption,
// the y step and limit of its axis, its number format, how its two series are labelled, which
// analysis changes relabel them, and what it samples of the document and when it has a value.
// One table for every time statistics window.
#include <QString>
#include <cstdint>

class CTargetView;
class CVantrelDoc;
class CZelkDoc;

enum : std::uint32_t { TS_VARIABLE_COUNT = 34 };

// How a variable's series labels are made.
enum class TsLabelKind : std::uint8_t {
    None,       // no labels of its own: the series keep theirs
    Single,     // one label for both series: text[0] and the suffix
    PerAxis,    // text[0] / text[1] in elliptic analysis, else text[2] / text[3]; each with the suffix
    BeamWidth,  // by the width method and the clip level
    Divergence, // the document's divergence labels
};

// What follows a label; the angle and energy units come from the document.
enum class TsLabelSuffix : std::uint8_t {
    None,
    Angle,         // " (mrad)" or " (deg)"
    PointingAngle, // " (mrad)", " (deg)" or " (dms)"
    Product,       // " (mm mrad)" or " (mm deg)"
    Energy,        // the energy caption
    EnergyDensity, // the energy density caption
};

struct TimeStatLabels {
    TsLabelKind kind = TsLabelKind::None;
    // Major, minor, horizontal, vertical; a single label is the first.
    const char* text[4] = {};
    TsLabelSuffix suffix = TsLabelSuffix::None;
};

// What a variable needs of the document to have a value.
enum class TsNeeds : std::uint8_t {
    Nothing,
    Elliptic,
    FlatTop,
    Divergence,
    GaussFit,
    PointingView, // an open pointing window
    Energy,
    EnergyAndFlatTop,
    Propagation, // beam-propagation analysis of the program's document
};

// What a sample is read from: the document, and where the variable needs them the open
// pointing window and the program's document.
struct TimeStatSource {
    CZelkDoc* doc;
    CTargetView* target;
    CVantrelDoc* m2;
    std::uint16_t clipLevel;
};
// The value of a variable along `axis`; not a finite number when there is none.
using TimeStatSampler = double (*)(const TimeStatSource& source, int axis);

// One row of the variable table: caption id (0 none), y step, y limit, signed, number format,
// then its labels, the analysis-change flags that relabel it, whether settings changes relabel
// it too, what its value needs and how it is sampled (nullptr: never).
struct TimeStatVariable {
    unsigned captionId;
    float yStep;
    float yLimit;
    bool bSigned;
    const char* format;
    TimeStatLabels labels;
    std::uint32_t relabelOn;
    bool relabelOnSettings;
    TsNeeds needs;
    TimeStatSampler sample;
};
// Rows 1 .. 34 (row 0 unused); steps and limits that depend on the document are recomputed by
// every window before it uses them, into this one table.
TimeStatVariable& TimeStatVariableAt(unsigned variable);
// Recomputes the steps and limits that follow the document: the pixel size, the divergence
// method, and the limit of `variable` by the frame size, the counts and the angle units.
void UpdateTimeStatRanges(CZelkDoc* doc, unsigned variable);

// The caption of `variable` (empty for those without one), and the variable of a caption in the
// order the Parameters dialog lists them (1 when none has it).
QString TimeStatCaption(unsigned variable);
unsigned TimeStatVariableFromCaption(const QString& caption);

// The two series labels of `variable` by the document's options and the clip level; `both`
// tells whether the variable has a value per axis. With `anyVariable` every variable of the
// Parameters dialog gets its labels, otherwise only those that follow analysis changes (the
// others keep theirs: false). `fourSigma` gives the beam width its 4-sigma labels.
bool SeriesLabelsFor(CZelkDoc* doc, unsigned variable, std::uint16_t clipLevel, bool fourSigma, bool anyVariable,
                     QString* label1, QString* label2, bool* both);
// The beam width's labels by the width method at `clipLevel` (tenths of a percent); false when
// the method gives one label for both series.
bool BeamWidthLabels(bool elliptic, int isoMethod, std::uint16_t clipLevel, bool fourSigma, QString* label1,
                     QString* label2);

// The value of `variable` along `axis`; false when it has none now.
bool SampleTimeStatVariable(CZelkDoc* doc, unsigned variable, int axis, std::uint16_t clipLevel, double* value);

// The open pointing window of the document's views, or nullptr.
CTargetView* FindTargetView(CZelkDoc* doc);
