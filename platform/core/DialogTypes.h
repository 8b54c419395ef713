#pragma once
// The kinds, buttons and answers of the suite's message boxes
// (platform/ui/Dialogs.h), without widgets, for the libraries that pass them on.

namespace zb::platform {

enum class TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };

enum TMsgDlgButton { mbYes = 0x1, mbNo = 0x2, mbOK = 0x4, mbCancel = 0x8, mbHelp = 0x10 };

enum TModalResult { mrNone = 0, mrOk = 1, mrCancel = 2, mrYes = 6, mrNo = 7 };

} // namespace zb::platform
