#pragma once
// The dialog policy with widgets: a standard message box, and the custom box
// "KalumetCustomMsgBox" with the caller's buttons. Boxes are shown on the GUI
// thread (a call from another thread waits for the answer); a process without
// a QApplication gets the headless answers (Cancel, "").

#include "updater/service/UDialogUnit.h"

namespace zb::updater {

class WidgetDialogPolicy final : public IDialogPolicy
{
public:
    int MessageBox(const QString &Text, const QString &Caption, qint32 Style) override;
    QString CustomBox(const TCustomBox &box) override;
};

} // namespace zb::updater
