#include "host/ui/uSettingsPage.h"

#include "shared/zbcommon/ServerComponents.h"

#include <QtWidgets/QDialog>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QVBoxLayout>

namespace zb::host {

zb::platform::LRESULT ShowSettingsPage(QWidget *owner, zb::platform::WPARAM wParam, zb::platform::LPARAM lParam)
{
    QDialog dialog(owner);
    dialog.setObjectName(QStringLiteral("frmSettings"));
    dialog.setWindowTitle(QStringLiteral("Zembra :: Settings"));
    dialog.resize(620, 483);
    auto *notebook = new QTabWidget;
    notebook->setObjectName(QStringLiteral("Notebook"));
    auto *buttons = new QDialogButtonBox;
    QPushButton *save = buttons->addButton(QStringLiteral("Save"), QDialogButtonBox::AcceptRole);
    save->setObjectName(QStringLiteral("btnOK"));
    buttons->addButton(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("btnCancel"));
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    auto *layout = new QVBoxLayout(&dialog);
    layout->addWidget(notebook, 1);
    layout->addWidget(buttons);

    THostConfigBox box;
    TTavrinProvider provider;
    QString profile = provider.Get_LastProfile();
    box.OnProfileChange = [&](QObject *, QString &name, QString &) { profile = name; };
    QWidget *frame = nullptr;
    box.FrameFactory(&dialog, frame);
    auto *general = new QWidget;
    general->setObjectName(QStringLiteral("TabSheetGeneral"));
    auto *page = new QVBoxLayout(general);
    page->setContentsMargins(0, 0, 0, 0);
    if (frame)
        page->addWidget(frame);
    notebook->addTab(general, QStringLiteral("Common"));
    box.Load(profile);
    const zb::platform::LRESULT result =
        frame ? zb::platform::sendMessage(zb::platform::handleOf(frame), WM_SELECT_SETTINGS_PAGE, wParam, lParam) : 0;
    if (dialog.exec() == QDialog::Accepted) {
        box.Save();
        provider.Set_LastProfile(profile);
    }
    return result;
}

} // namespace zb::host
