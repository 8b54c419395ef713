/*
 * Builds the form for the connection values of an FTP session and reads them back. The constructor
 * copies the given values into the widgets, and Values() assembles a new record from what the
 * widgets hold at that moment, so the caller's own record is never touched. OK and Cancel merely
 * set the dialog's result; a caller that wants the edits has to check that result and then ask for
 * the values.
 */
#include "tools/audit/ui/FTPoptions.h"

#include "platform/ui/Dialogs.h"

#include <QtCore/QRegularExpression>
#include <QtGui/QRegularExpressionValidator>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>

TfrmFTPoptions::TfrmFTPoptions(QWidget *Owner, const TFTPConnectionValues &Values) : QDialog(Owner)
{
    setObjectName(QStringLiteral("frmFTPoptions"));
    setProperty("HelpContext", 5350);
    setWindowTitle(QStringLiteral("FTP connection settings"));
    auto *form = new QFormLayout(this);
    // The dialog is the parent of each field and so frees it; the object name lets findChild reach
    // the field.
    const auto edit = [this](const char *Name, const QString &Text) {
        auto *e = new QLineEdit(Text, this);
        e->setObjectName(QLatin1String(Name));
        return e;
    };
    edHost = edit("edHost", Values.Server);
    edPort = edit("edPort", Values.Port);
    edPort->setMaxLength(5);
    // Up to five digits or nothing at all: "21" and an empty field both pass. The port stays text
    // all the way, so no number is formed here.
    edPort->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("\\d{0,5}")), edPort));
    cbxPASV = new QCheckBox(QStringLiteral("PASV"), this);
    cbxPASV->setObjectName(QStringLiteral("cbxPASV"));
    cbxPASV->setChecked(Values.Passive);
    edUser = edit("edUser", Values.User);
    edPass = edit("edPass", Values.Password);
    edPass->setEchoMode(QLineEdit::Password);
    btnShowPass = new QToolButton(this);
    btnShowPass->setObjectName(QStringLiteral("btnShowPass"));
    btnShowPass->setText(QStringLiteral("abc"));
    btnShowPass->setToolTip(QStringLiteral("Show password"));
    btnShowPass->setCheckable(true);
    // The password shows in clear while the button is down.
    connect(btnShowPass, &QToolButton::toggled, edPass,
            [this](bool Down) { edPass->setEchoMode(Down ? QLineEdit::Normal : QLineEdit::Password); });
    edInitDir = edit("edInitDir", Values.StartDir);

    auto *portRow = new QHBoxLayout;
    portRow->addWidget(edPort);
    portRow->addWidget(cbxPASV);
    auto *passRow = new QHBoxLayout;
    passRow->addWidget(edPass, 1);
    passRow->addWidget(btnShowPass);
    form->addRow(QStringLiteral("Server"), edHost);
    form->addRow(QStringLiteral("Port"), portRow);
    form->addRow(QStringLiteral("User name"), edUser);
    form->addRow(QStringLiteral("Password"), passRow);
    form->addRow(QStringLiteral("Initial directory"), edInitDir);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("btnOK"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    zb::platform::AddHelpButton(buttons, 5350);
    form->addRow(buttons);
}

// Reads the widgets as they are now, whatever button closed the dialog. The texts come back as
// typed, without trimming.
TFTPConnectionValues TfrmFTPoptions::Values() const
{
    TFTPConnectionValues v;
    v.Server = edHost->text();
    v.Port = edPort->text();
    v.Passive = cbxPASV->isChecked();
    v.User = edUser->text();
    v.Password = edPass->text();
    v.StartDir = edInitDir->text();
    return v;
}
