/*
 * Asks which of several found sets of session files is to be loaded. Choose() is the way in: it
 * answers simple cases itself, otherwise it runs the dialog and passes the result to Choice(). The
 * rules sit in TReadOptChoice, which is built twice from the same flags: once to set up the rows,
 * and once to turn the checked row and the button pressed into the number returned.
 */
#include "tools/audit/ui/ReadOptionsDlg.h"

#include "tools/audit/engine/ReadOptions.h"

#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QFrame>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QVBoxLayout>

// The window hints ask for a title bar without a close button, so the two buttons are the visible
// ways out; Escape still rejects, which counts as loading nothing.
TfrmReadOpt::TfrmReadOpt(QWidget *Owner, int Flags)
    : QDialog(Owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), m_flags(Flags)
{
    setObjectName(QStringLiteral("frmReadOpt"));
    setProperty("HelpContext", 5902);
    setWindowTitle(QStringLiteral("Detected session files"));
    const TReadOptChoice rule(Flags);
    auto *layout = new QVBoxLayout(this);
    auto *rows = new QGridLayout;
    // The order of this table is the row numbering of TReadOptChoice: the index picks the entry of
    // Enabled and is compared with Checked. Choice() lists its buttons in the same order.
    const struct
    {
        QRadioButton **button;
        const char *name, *label, *caption;
    } kRows[] = {
        {&rbActual, "rbActual", "lbActual", "Actual session files"},
        {&rbBackup, "rbBackup", "lbBackup", "Backup files of previous session"},
        {&rbOld, "rbOld", "lbOld", "Session files of the old Project Dezezev's versions"},
        {&rbOldBackup, "rbOldBackup", "lbOldBackup", "Backup files of the old Project Dezezev's versions"},
    };
    // The grid line is counted apart from the row, because the bevel takes a line of its own
    // before the first old row.
    int line = 0;
    for (int row = 0; row < 4; ++row) {
        if (row == TReadOptChoice::rowOld) {
            Bevel = new QFrame(this);
            Bevel->setObjectName(QStringLiteral("Bevel"));
            Bevel->setFrameShape(QFrame::HLine);
            Bevel->setFrameShadow(QFrame::Sunken);
            Bevel->setVisible(rule.OldRowsVisible);
            rows->addWidget(Bevel, line++, 0, 1, 2);
        }
        auto *button = new QRadioButton(QLatin1String(kRows[row].caption), this);
        button->setObjectName(QLatin1String(kRows[row].name));
        auto *label = new QLabel(this);
        label->setObjectName(QLatin1String(kRows[row].label));
        label->setForegroundRole(QPalette::PlaceholderText);
        const bool enabled = rule.Enabled[size_t(row)];
        button->setEnabled(enabled);
        label->setEnabled(enabled);
        button->setChecked(rule.Checked == row);
        const bool shown = row < TReadOptChoice::rowOld || rule.OldRowsVisible;
        button->setVisible(shown);
        label->setVisible(shown);
        rows->addWidget(button, line, 0);
        rows->addWidget(label, line++, 1);
        *kRows[row].button = button;
    }
    layout->addLayout(rows);
    lbWarning = new QLabel(QStringLiteral("Warning! The data format of the old and current version are not fully "
                                          "compatible. Project Dezezev can read those files, but some numbers in "
                                          "Scan statistics and Site statistics reports can be incorrect."),
                           this);
    lbWarning->setObjectName(QStringLiteral("lbWarning"));
    lbWarning->setWordWrap(true);
    lbWarning->setEnabled(rule.WarningEnabled);
    lbWarning->setVisible(rule.OldRowsVisible);
    layout->addWidget(lbWarning);
    auto *buttons = new QDialogButtonBox(this);
    QPushButton *load = buttons->addButton(QStringLiteral("Load selected"), QDialogButtonBox::AcceptRole);
    load->setObjectName(QStringLiteral("btnLoad"));
    load->setDefault(true);
    QPushButton *none = buttons->addButton(QStringLiteral("Don't load any files"), QDialogButtonBox::RejectRole);
    none->setObjectName(QStringLiteral("btnNone"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    // The dialog keeps to the size its layout asks for, so hidden old rows leave no gap and the
    // user can't resize it.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

int TfrmReadOpt::Choice(int Result) const
{
    TReadOptChoice rule(m_flags);
    const QRadioButton *rows[] = {rbActual, rbBackup, rbOld, rbOldBackup};
    // -1 stands for no row. The preset from the flags must go first, or it would pass for the
    // user's choice when no enabled button is checked.
    rule.Checked = -1;
    for (int row = 0; row < 4; ++row)
        if (rows[row]->isChecked() && rows[row]->isEnabled())
            rule.Checked = row;
    return rule.Result(Result == QDialog::Accepted);
}

// Flags of 0 or 1 come straight back without a dialog; from 2 upwards the user is asked.
int TfrmReadOpt::Choose(QWidget *Owner, int Flags)
{
    if (Flags <= 1)
        return Flags;
    TfrmReadOpt dialog(Owner, Flags);
    return dialog.Choice(dialog.exec());
}
