#pragma once
// The message and input boxes of the suite (the host and every plug-in), in
// one place so that a test (or a program without a user) can answer them: the
// hook sees every message and gives the user's answer instead of showing a box.

#include "platform/core/DialogTypes.h"

#include <QtCore/QString>

#include <functional>

class QAbstractButton;
class QDialogButtonBox;
class QPushButton;
class QWidget;

namespace zb::platform {

// Shows a box with the buttons (an or-ed set of TMsgDlgButton) and answers
// the TModalResult of the one pressed. With a help context, Help shows that
// topic (SetHelpContextHandler) and leaves the box open; without one it
// closes the box (mrNone).
int MessageDlg(const QString &msg, TMsgDlgType type, int buttons, QWidget *parent = nullptr, int helpContext = 0);
// The same box with a caption of its own (empty: the program's name) and the
// button that Enter presses (0: the first); the hook sees it as MessageDlg's.
int MessageDlgCaptioned(const QString &caption, const QString &msg, TMsgDlgType type, int buttons,
                        int defaultButton = 0, QWidget *parent = nullptr, int helpContext = 0);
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

// Shows the help topic of a context number for a box's Help button. The host
// sets its help router here; while none is set, the box says that help is
// not installed.
using THelpContextHandler = std::function<void(int context, QWidget *parent)>;
void SetHelpContextHandler(THelpContextHandler handler);
// Shows the help topic of a context number through that handler (a link or
// a control that opens help, not only a box's Help button).
void ShowHelpContext(int context, QWidget *parent = nullptr);
// Makes a box's Help button (named "btnHelp") show the topic of context and
// leave the box open, in place of closing it as a box's buttons do.
void KeepOpenForHelp(QAbstractButton *help, QWidget *box, int context);
// Adds "Help" (named "btnHelp") to a dialog's row of buttons: it shows the
// topic of context, asked by the dialog, and the dialog stays open.
QPushButton *AddHelpButton(QDialogButtonBox *buttons, int context);

} // namespace zb::platform
