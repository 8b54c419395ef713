#pragma once
// One page of the message log: the site list on the left, a splitter, and the
// log view of the selected site.

#include <QtWidgets/QFrame>

class QSplitter;
class QTextBrowser;
class QTreeWidget;
class QTreeWidgetItem;

namespace quibb {

class TLogItem;

class TLogFrame : public QFrame
{
    Q_OBJECT
public:
    explicit TLogFrame(QWidget *parent = nullptr);

    QTreeWidget *ListView = nullptr;
    QSplitter *SanSplitter1 = nullptr;
    QTextBrowser *RichEdit = nullptr;

    // Appends a row for the item; answers it.
    QTreeWidgetItem *AddRow(TLogItem *item);
    QTreeWidgetItem *RowOf(const TLogItem *item) const;
    // The site list and the splitter show together.
    void SetSiteListVisible(bool visible);
    // Shows the log of item in the log view.
    void ShowLog(TLogItem *item);

private:
    void ListViewSelectItem();
    void RichEditURLClick(const QUrl &url);
};

} // namespace quibb
