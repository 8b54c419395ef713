#pragma once
// The submission window's message boxes that carry a caption of their own
// ("Warning!", "Information") and, for the questions that delete or replace
// something, No as the default button. The suite's plain boxes
// (platform/ui/Dialogs.h) keep the program's name as caption and Yes first.
//
//   if (SubmitBox(this, "Warning!", "Delete page(s) from the list?", mtWarning, mbYes | mbNo, mbNo) == mrYes) ...
//
// A test answers through SetSubmitBoxHook instead of a box. Main thread.

#include "platform/core/DialogTypes.h"

#include <QtCore/QString>

#include <functional>

class QWidget;

inline const QString kWarningCaption = QStringLiteral("Warning!");
inline const QString kInformationCaption = QStringLiteral("Information");

// Buttons: an or-ed set of zb::platform::TMsgDlgButton; DefaultButton one of
// them (0: the first). Answers the TModalResult of the button pressed.
int SubmitBox(QWidget *Parent, const QString &Caption, const QString &Text, zb::platform::TMsgDlgType Type,
              int Buttons, int DefaultButton = 0);

using TSubmitBoxHook = std::function<int(const QString &Caption, const QString &Text, int Buttons, int DefaultButton)>;
// While set, every such box goes to the hook; nullptr restores the boxes.
void SetSubmitBoxHook(TSubmitBoxHook Hook);
