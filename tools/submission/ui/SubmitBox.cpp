#include "tools/submission/ui/SubmitBox.h"

#include "platform/ui/Dialogs.h"

using namespace zb::platform;

namespace {

TSubmitBoxHook g_hook;

} // namespace

void SetSubmitBoxHook(TSubmitBoxHook Hook) { g_hook = std::move(Hook); }

int SubmitBox(QWidget *Parent, const QString &Caption, const QString &Text, TMsgDlgType Type, int Buttons,
              int DefaultButton)
{
    if (g_hook)
        return g_hook(Caption, Text, Buttons, DefaultButton);
    return MessageDlgCaptioned(Caption, Text, Type, Buttons, DefaultButton, Parent);
}
