#pragma once
// TfrmFTPoptions: the FTP connection settings of the folder browser
// ("Connection"): server, port, passive mode, user name, password and the
// initial folder.

#include "tools/audit/engine/FTPdirSelect.h"

#include <QtWidgets/QDialog>

class QCheckBox;
class QLineEdit;
class QToolButton;

class TfrmFTPoptions : public QDialog
{
    Q_OBJECT
public:
    TfrmFTPoptions(QWidget *Owner, const TFTPConnectionValues &Values);

    // The fields as connection values.
    TFTPConnectionValues Values() const;

    QLineEdit *edHost = nullptr;
    QLineEdit *edPort = nullptr;
    QCheckBox *cbxPASV = nullptr;
    QLineEdit *edUser = nullptr;
    QLineEdit *edPass = nullptr;
    QToolButton *btnShowPass = nullptr;
    QLineEdit *edInitDir = nullptr;
};
