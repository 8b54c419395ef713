/*
 * Opens the settings without plug-in pages, selecting the wanted page before the modal loop starts
 * and keeping that answer until the dialog closes.
 */
#include "host/ui/uSettingsPage.h"

#include "host/ui/uSettings.h"

namespace zb::host {

zb::platform::LRESULT ShowSettingsPage(QWidget *owner, zb::platform::WPARAM wParam, zb::platform::LPARAM lParam)
{
    TfrmSettings dialog(false, owner);
    const zb::platform::LRESULT result =
        zb::platform::sendMessage(zb::platform::handleOf(&dialog), WM_SELECT_SETTINGS_PAGE, wParam, lParam);
    dialog.exec();
    return result;
}

} // namespace zb::host
