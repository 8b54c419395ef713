/*
 * Shows message and input boxes, or passes the question to a hook if one is set. ShowMessage and
 * MessageDlg both end in MessageDlgCaptioned, so its one hook test covers them all. Help buttons
 * lead to ShowHelpContext, which calls the help handler or, while none is set, reports through
 * MessageDlg and so through the hook as well. The two hooks and the handler are globals shared by
 * all callers; each setter replaces the earlier one.
 */
#include "platform/ui/Dialogs.h"

#include <QtWidgets/QApplication>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QInputDialog>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>

namespace zb::platform {

namespace {
TDialogHook g_hook;
TInputHook g_inputHook;
THelpContextHandler g_helpHandler;

} // namespace

void ShowHelpContext(int context, QWidget *parent)
{
    if (g_helpHandler)
        g_helpHandler(context, parent);
    else
        MessageDlg(QStringLiteral("Help is not installed."), TMsgDlgType::mtInformation, mbOK, parent);
}

void KeepOpenForHelp(QAbstractButton *help, QWidget *box, int context)
{
    help->setObjectName(QStringLiteral("btnHelp"));
    // The box's own handler would close it.
    QObject::disconnect(help, &QAbstractButton::clicked, nullptr, nullptr);
    // The disconnect above drops every receiver of clicked, so this connection must come after it,
    // and so must a caller's own. With box as the context object the connection ends when the box
    // is destroyed.
    QObject::connect(help, &QAbstractButton::clicked, box, [box, context] { ShowHelpContext(context, box); });
}

QPushButton *AddHelpButton(QDialogButtonBox *buttons, int context)
{
    QPushButton *help = buttons->addButton(QStringLiteral("Help"), QDialogButtonBox::HelpRole);
    help->setObjectName(QStringLiteral("btnHelp"));
    QObject::connect(help, &QAbstractButton::clicked, buttons,
                     [buttons, context] { ShowHelpContext(context, buttons->window()); });
    return help;
}

void SetHelpContextHandler(THelpContextHandler handler)
{
    g_helpHandler = std::move(handler);
}

void SetInputHook(TInputHook hook)
{
    g_inputHook = std::move(hook);
}

bool InputQuery(const QString &caption, const QString &prompt, QString &value, QWidget *parent)
{
    if (g_inputHook)
        return g_inputHook(caption, prompt, value);
    bool ok = false;
    const QString text = QInputDialog::getText(parent ? parent : QApplication::activeWindow(), caption, prompt,
                                               QLineEdit::Normal, value, &ok);
    // An accepted empty text and a cancelled box both give an empty string; ok is what tells them
    // apart.
    if (ok)
        value = text;
    return ok;
}

void SetDialogHook(TDialogHook hook)
{
    g_hook = std::move(hook);
}

int MessageDlg(const QString &msg, TMsgDlgType type, int buttons, QWidget *parent, int helpContext)
{
    return MessageDlgCaptioned(QString(), msg, type, buttons, 0, parent, helpContext);
}

int MessageDlgCaptioned(const QString &caption, const QString &msg, TMsgDlgType type, int buttons, int defaultButton,
                        QWidget *parent, int helpContext)
{
    // The hook is asked before a widget is made, and it does not see the caption, the default
    // button or the help context.
    if (g_hook)
        return g_hook(msg, type, buttons);
    QMessageBox box(parent ? parent : QApplication::activeWindow());
    box.setWindowTitle(caption.isEmpty() ? QApplication::applicationDisplayName() : caption);
    // Messages quote names and texts of users and pages: never markup.
    box.setTextFormat(Qt::PlainText);
    box.setText(msg);
    switch (type) {
    case TMsgDlgType::mtWarning: box.setIcon(QMessageBox::Warning); break;
    case TMsgDlgType::mtError: box.setIcon(QMessageBox::Critical); break;
    case TMsgDlgType::mtInformation: box.setIcon(QMessageBox::Information); break;
    case TMsgDlgType::mtConfirmation: box.setIcon(QMessageBox::Question); break;
    case TMsgDlgType::mtCustom: break;
    }
    struct { int flag; QString text; int result; QMessageBox::ButtonRole role; } const kinds[] = {
        {mbYes, QStringLiteral("&Yes"), mrYes, QMessageBox::YesRole},
        {mbNo, QStringLiteral("&No"), mrNo, QMessageBox::NoRole},
        {mbOK, QStringLiteral("OK"), mrOk, QMessageBox::AcceptRole},
        {mbCancel, QStringLiteral("Cancel"), mrCancel, QMessageBox::RejectRole},
        {mbHelp, QStringLiteral("&Help"), mrNone, QMessageBox::HelpRole},
    };
    // The buttons are added with texts and roles of their own, so exec() does not return a usable
    // result; the pressed button is looked up here instead.
    QHash<QAbstractButton *, int> results;
    for (const auto &k : kinds) {
        if (!(buttons & k.flag))
            continue;
        QPushButton *button = box.addButton(k.text, k.role);
        results.insert(button, k.result);
        if (k.flag == defaultButton) {
            box.setDefaultButton(button);
            button->setFocus();
        }
        // This has to follow addButton, which connects the button to the box's closing handler
        // that KeepOpenForHelp removes.
        if (k.flag == mbHelp && helpContext != 0)
            KeepOpenForHelp(button, &box, helpContext);
    }
    box.exec();
    // If no button of the table was recorded as clicked, the mildest answer on offer is given: a
    // box with mbYes and mbNo answers mrNo, one with mbOK alone mrNone.
    return results.value(box.clickedButton(), buttons & mbCancel ? mrCancel : buttons & mbNo ? mrNo : mrNone);
}

void ShowMessage(const QString &msg, QWidget *parent)
{
    MessageDlg(msg, TMsgDlgType::mtCustom, mbOK, parent);
}

} // namespace zb::platform
