#pragma once
// The message boxes of the host, in one place so that a test (or a program
// without a user) can answer them: the hook sees every message and gives the
// user's answer instead of showing a box.

#include <QtCore/QString>

#include <functional>

class QWidget;

namespace zb::host {

enum class TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };

enum TMsgDlgButton { mbYes = 0x1, mbNo = 0x2, mbOK = 0x4, mbCancel = 0x8, mbHelp = 0x10 };

enum TModalResult { mrNone = 0, mrOk = 1, mrCancel = 2, mrYes = 6, mrNo = 7 };

// Shows a box with the buttons (an or-ed set of TMsgDlgButton) and answers
// the TModalResult of the one pressed. With a help context, Help shows that
// topic and leaves the box open; without one it closes the box (mrNone).
int MessageDlg(const QString &msg, TMsgDlgType type, int buttons, QWidget *parent = nullptr, int helpContext = 0);
// An information box with an OK button.
void ShowMessage(const QString &msg, QWidget *parent = nullptr);

// Asks for a line of text; false when cancelled (value unchanged then).
bool InputQuery(const QString &caption, const QString &prompt, QString &value, QWidget *parent = nullptr);

using TDialogHook = std::function<int(const QString &msg, TMsgDlgType type, int buttons)>;
// While set, every box goes to the hook instead; pass nullptr to restore.
void SetDialogHook(TDialogHook hook);
// The same for input boxes: the hook sees caption, prompt and the proposed
// text, may change the text, and answers whether OK was pressed.
using TInputHook = std::function<bool(const QString &caption, const QString &prompt, QString &value)>;
void SetInputHook(TInputHook hook);

} // namespace zb::host
