#pragma once
// TfrmGroups: the content group manager of one site. The user adds, renames
// and deletes the site's page groups; the changes are collected as marked
// entries (TGroupChanges) and sent all at once with Save. The local page
// groups change only when the data centre's answer comes back.

#include "host/tracking/uGroupChanges.h"

#include <QtWidgets/QDialog>

#include <functional>

class QAction;
class QListWidget;
class QListWidgetItem;
class QPushButton;

namespace zb::host {

class TfrmGroups : public QDialog
{
    Q_OBJECT
public:
    explicit TfrmGroups(QWidget *parent = nullptr);
    ~TfrmGroups() override;

    // The site's groups as (ID, Name), in the list's order.
    void Load(const QString &SiteID, const QList<std::pair<QString, QString>> &Groups);

    // Sends "save_pgroups" with its option text (set by the caller).
    std::function<void(const QString &Options)> Send;
    // The site's stored stamps by name ("StampPGroups", "StampPages").
    std::function<QString(const QString &Name)> Stamp;
    // The confirmation of Cancel with unsent changes; answers a QMessageBox button.
    std::function<int(const QString &Text)> Confirm;
    // The refused name's beep.
    std::function<void()> Beep;

    const TGroupChanges &Changes() const { return m_changes; }
    QListWidget *GroupsView() const { return m_view; }

    void acNewExecute();
    void acEditExecute();
    void acDelExecute();
    void acSaveExecute();
    void acCancelExecute();
    // Renames the entry of the item as its label editing ended with Text.
    void LabelEdited(QListWidgetItem *Item, const QString &Text);
    // The name typed last that was refused; empty when none.
    QString PendingName() const { return m_pending; }

protected:
    void reject() override;

private:
    void refill(int SelectRow);
    void updateActions();
    QListWidgetItem *itemOf(int Entry) const;

    QString m_siteId;
    TGroupChanges m_changes;
    QString m_pending;
    bool m_editing = false;
    QListWidget *m_view;
    QAction *m_acNew, *m_acEdit, *m_acDel, *m_acSave, *m_acCancel;
};

} // namespace zb::host
