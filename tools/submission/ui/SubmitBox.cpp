#include "tools/submission/ui/SubmitBox.h"

#include <QtWidgets/QApplication>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>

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
    QMessageBox box(Parent ? Parent : QApplication::activeWindow());
    box.setWindowTitle(Caption);
    box.setText(Text);
    box.setTextFormat(Qt::PlainText);
    switch (Type) {
    case TMsgDlgType::mtWarning: box.setIcon(QMessageBox::Warning); break;
    case TMsgDlgType::mtError: box.setIcon(QMessageBox::Critical); break;
    case TMsgDlgType::mtInformation: box.setIcon(QMessageBox::Information); break;
    case TMsgDlgType::mtConfirmation: box.setIcon(QMessageBox::Question); break;
    case TMsgDlgType::mtCustom: break;
    }
    struct
    {
        int flag;
        QString text;
        int result;
        QMessageBox::ButtonRole role;
    } const kinds[] = {
        {mbYes, QStringLiteral("&Yes"), mrYes, QMessageBox::YesRole},
        {mbNo, QStringLiteral("&No"), mrNo, QMessageBox::NoRole},
        {mbOK, QStringLiteral("OK"), mrOk, QMessageBox::AcceptRole},
        {mbCancel, QStringLiteral("Cancel"), mrCancel, QMessageBox::RejectRole},
    };
    QHash<QAbstractButton *, int> results;
    for (const auto &k : kinds) {
        if (!(Buttons & k.flag))
            continue;
        QPushButton *button = box.addButton(k.text, k.role);
        results.insert(button, k.result);
        if (k.flag == DefaultButton) {
            box.setDefaultButton(button);
            button->setFocus();
        }
        if (k.flag == mbNo || k.flag == mbCancel)
            box.setEscapeButton(button);
    }
    box.exec();
    return results.value(box.clickedButton(), Buttons & mbCancel ? mrCancel : Buttons & mbNo ? mrNo : mrNone);
}
