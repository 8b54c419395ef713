#pragma once
// The support mail's dialog: the user's name and the description of the
// problem. The name given last is offered again (stored under the core
// registry key + "\UI\TfrmMail", value "edName.Text").

#include <QtWidgets/QDialog>

class QLineEdit;
class QPlainTextEdit;

namespace quibb {

class TfrmMail : public QDialog
{
    Q_OBJECT
public:
    // storageKey: the registry key (HKEY_CURRENT_USER) of the stored name.
    explicit TfrmMail(const QString &storageKey, QWidget *parent = nullptr);

    QLineEdit *edName = nullptr;
    QPlainTextEdit *meMessage = nullptr;

    void done(int result) override;

private:
    QString m_storageKey;
};

} // namespace quibb
