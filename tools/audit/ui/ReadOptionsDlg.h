#pragma once
// TfrmReadOpt: "Detected session files", the choice of the set of session
// files to load when more than the current set was found (backups of the
// previous session, sets of the old versions). The rows of the found sets
// are enabled and the first found of current, backup, old, old backup is
// checked (TReadOptChoice); "Load selected" loads the checked set, "Don't
// load any files" loads none.

#include <QtWidgets/QDialog>

class QFrame;
class QLabel;
class QRadioButton;

class TfrmReadOpt : public QDialog
{
    Q_OBJECT
public:
    TfrmReadOpt(QWidget *Owner, int Flags);

    // Shows the dialog for the sets found; the session loader's choice.
    static int Choose(QWidget *Owner, int Flags);
    // The choice after the dialog closed with Result.
    int Choice(int Result) const;

    QRadioButton *rbActual = nullptr;
    QRadioButton *rbBackup = nullptr;
    QRadioButton *rbOld = nullptr;
    QRadioButton *rbOldBackup = nullptr;
    QLabel *lbWarning = nullptr;
    QFrame *Bevel = nullptr;

private:
    int m_flags;
};
