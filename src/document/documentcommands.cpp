/*
 * Registers the menu texts of the document's own Data Collection commands once at start-up, then
 * calls each document area's register function in turn. One call here therefore fills the command
 * table for every document command, the camera, background, file, acquisition, analysis, energy,
 * sample and propagation ones included.
 */
#include "document/documentcommands.h"

#include "framework/commands.h"
#include "document/acquisition/acqcommands.h"
#include "document/background/backgrounddlg.h"
#include "document/camera/cameracommands.h"
#include "document/analysis/analysisoptionsdlg.h"
#include "document/energy/energycalibdlg.h"
#include "document/files/filecommands.h"
#include "document/samples/frameloopdlg.h"
#include "document/propagation/m2settingsdlg.h"

#include <array>

void RegisterDocumentCommands() {
    // The flip and rotation entries pass true in the sixth field, as the camera's trigger entries
    // do. Only ID_RECOMPUTE binds a key, Ctrl+R in the View scope. More initializers than the
    // array's size of 11 would not compile.
    static const std::array<CommandSpec, 11> kSpecs = {{
        {ID_AVERAGING, "Averag&ing...", nullptr},
        {ID_FLIP_NONE, "&None", nullptr, KeyScope::Main, nullptr, true},
        {ID_FLIP_HORIZONTAL, "&Horizontal", nullptr, KeyScope::Main, nullptr, true},
        {ID_FLIP_VERTICAL, "&Vertical", nullptr, KeyScope::Main, nullptr, true},
        {ID_ROTATION_0, "&0°", nullptr, KeyScope::Main, nullptr, true},
        {ID_ROTATION_90, "&90°", nullptr, KeyScope::Main, nullptr, true},
        {ID_ROTATION_180, "&180°", nullptr, KeyScope::Main, nullptr, true},
        {ID_ROTATION_270, "&270°", nullptr, KeyScope::Main, nullptr, true},
        {ID_RESET_VIEWS, "Reset All &Views", nullptr},
        {ID_SETTINGS_STATUS, "&Settings Status...", nullptr},
        {ID_RECOMPUTE, "R&ecompute", "Ctrl+R", KeyScope::View},
    }};
    CommandTable::Register(kSpecs);
    RegisterCameraCommands();
    RegisterBackgroundCommands();
    RegisterFileCommands();
    RegisterAcquisitionCommands();
    RegisterAnalysisOptionCommands();
    RegisterEnergyCommands();
    RegisterSampleCommands();
    RegisterPropagationCommands();
}
