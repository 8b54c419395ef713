#include "tools/submission/ui/SubmitFrame.h"

namespace zb::submission {

const zb::common::ToolFrame kSubmitFrame{
    .Tool = QStringLiteral("Submitter"),
    .InitialState = Qt::WindowMaximized,
    .ControlSplitters = {{QStringLiteral("MyrtaneX"), QStringLiteral("SplitterProjects"), 64}},
    .Properties = {QStringLiteral("pgcAutoSubmission.currentIndex")},
    .Help = {{"", 6010},
     {"btnAutoSubmission", 6380},
     {"btnManualSubmission", 6370},
     {"btnAcceptProperties", 6360},
     {"EngineElTree", 6480},
     {"SpeedButton2", 6180},
     {"SpeedButton3", 6190},
     {"CheckBox3", 6490},
     {"cbCanResubmit", 6500},
     {"CurrencyEdit2", 6090},
     {"CurrencyEdit1", 6050},
     {"ComboEdit2", 6070},
     {"ListView1", 6040},
     {"SpeedButton7", 6220},
     {"SpeedButton6", 6230},
     {"SpeedButton5", 6240},
     {"ScanButton", 6250},
     {"AutoListView", 6110},
     {"RichEdit", 6120},
     {"AutoSpeedButton2", 6130},
     {"ListView2", 6400},
     {"TreeView", 6270},
     {"WB", 6280},
     {"SpeedButton1", 6470},
     {"ManualElTree", 6410},
     {"memManualComments", 6420},
     {"btnMakeRecord", 6430},
     {"btnManualSubmitNow", 6440},
     {"WBMHolder", 6450}},
};

} // namespace zb::submission
