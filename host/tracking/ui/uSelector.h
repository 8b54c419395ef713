#pragma once
// TfrmSelector: the folders to scan for a site's pages and the file masks.
// A check-box tree over the local file system edits the rule list
// (TSelectorRules): an entry exists only where a folder's state differs
// from what it inherits. Folders are loaded when their parent expands.

#include "host/tracking/uSelectorRules.h"

#include <QtWidgets/QDialog>

class QAction;
class QLineEdit;
class QTreeWidget;
class QTreeWidgetItem;

namespace zb::host {

class TfrmSelector : public QDialog
{
    Q_OBJECT
public:
    explicit TfrmSelector(QWidget *parent = nullptr);
    ~TfrmSelector() override;

    // Before showing: the rule list, the masks and the site's home folder.
    TSelectorRules &Rules() { return m_rules; }
    void SetFileMask(const QString &Mask);
    void SetPresetFolder(const QString &Path) { m_preset = Path; }
    // The tree's mask (what "Set" gave it) and the field's text.
    QString FileMask() const { return m_fileMask; }
    QString FileMaskText() const;

    QTreeWidget *DirTree() const { return m_tree; }
    QLineEdit *edFileMask() const { return m_edFileMask; }
    QAction *acSetFileMask() const { return m_acSet; }
    // The node of a folder, expanding the folders above it; null when the
    // tree cannot show it.
    QTreeWidgetItem *OpenPath(const QString &Path);
    // The user's click on a folder's check box.
    void SetChecked(const QString &Path, bool Checked);
    // Runs the showing steps (done once when the window is first shown).
    void Prepare();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void expand(QTreeWidgetItem *Node);
    void checkChanged(QTreeWidgetItem *Node);
    void setState(QTreeWidgetItem *Node, bool Checked);
    void acSetFileMaskExecute();

    TSelectorRules m_rules;
    QString m_preset;
    QString m_fileMask;
    bool m_prepared = false;
    bool m_expanding = false;
    bool m_propagating = false;
    bool m_showing = false;
    QTreeWidget *m_tree;
    QLineEdit *m_edFileMask;
    QAction *m_acSet;
};

} // namespace zb::host
