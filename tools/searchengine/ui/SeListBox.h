#pragma once
// TSeListBox: the frame that lists the engines of the search-engine database
// for the user to choose from. Multiple mode (the rank checker) shows check
// boxes, the "International only" filter and the select-all buttons; single
// mode (the page analyser) has one selected engine whose database values the
// frame keeps in CurrentEngine().
//
//   TSeListBox box(parent);
//   box.OnSelectSe = [](QObject *) { ... };
//   box.Initialize(corePath + "/", true);   // raises when SeData.cds is missing
//   box.SetCheckedList("3,5");              // a profile's engines
//   TSeInfoList engines; box.GetSeInfoList(engines);
//
// Positions are row numbers of the list as shown. The order list
// (Analyzer/OptSort.lst) orders single mode: listed engines in the list's
// order, then the engines it does not name in the database's order (a total
// order, so sorting is well defined). Multiple mode keeps the database
// order (by SENAME). Names are matched against both lists without case.
//
// Errors: Initialize and LoadSeData raise zb::dataset::EDatabaseError
// "Search Engine Database files '<path>' not found !" for a missing
// SeData.cds, and the reader's errors for a damaged one. Unreadable name
// lists count as empty. Main thread only.

#include "platform/dataset/DataSet.h"

#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtWidgets/QWidget>

#include <functional>

class QCheckBox;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;
class TSeInfoList;

class TSeListBox : public QWidget
{
    Q_OBJECT
public:
    // The database values of the engine selected last.
    struct TCurrentEngine
    {
        QString SENAME;
        QString SearchURL;
        QString MainURL;  // without "http://"
        QString SearchMask;
        QString LinkPopExpr;
        QString LinkPopMask;
        bool CaseSensitive = false;
        bool Partial = false;
    };

    explicit TSeListBox(QWidget *Parent = nullptr);
    ~TSeListBox() override;

    // Once: later calls do nothing while the database is open. DataPath is
    // the folder of the database files ("/" is put after it when missing).
    void Initialize(const QString &DataPath, bool Multiple);
    void LoadSeData();
    // Rebuilds the list from the database: every check mark is lost.
    void FillList();
    void SetAllChecked(bool Checked);
    bool HasChecked() const;
    // Multiple mode: the checked positions ascending, joined by ","; single
    // mode: the selected position (-1 when none).
    QString GetCheckedList() const;
    void SetCheckedList(const QString &Text);
    void SelectEngine(int Position);
    // Replaces the records of Engines by one per checked engine, in list order.
    void GetSeInfoList(TSeInfoList &Engines);

    bool Multiple() const { return m_multiple; }
    int RememberedEngine() const { return m_remembered; }
    const TCurrentEngine &CurrentEngine() const { return m_current; }
    // Where an engine sorts in single mode: its place in the order list,
    // or -1 when that list does not name it.
    int OrderPosition(const QString &Name) const;
    // The single-mode order of two order positions: a strict weak ordering
    // (unlisted engines, -1, after every listed one).
    static bool OrderLess(int A, int B);

    // Each fired only when set; the sender is the frame or its list.
    std::function<void(QObject *Sender)> OnSelectSe;
    std::function<void(QObject *Sender)> OnCheckClickSe;
    std::function<void(QObject *Sender)> OnInternationalCheckBox;

    QTreeWidget *SLV = nullptr;
    QWidget *pnToolBar = nullptr;
    QToolButton *ToolButton1 = nullptr;
    QToolButton *ToolButton2 = nullptr;
    QCheckBox *InternationalCheckBox = nullptr;
    zb::dataset::DataSet cdsSearchEngine;

private:
    void ToolButton1Click();
    void ToolButton2Click();
    void InternationalCheckBoxClick();
    void SLVItemChanged(QTreeWidgetItem *Item, int Column);
    void SLVSelectionChanged();
    void attachHandlers(bool On);
    bool locate(const QString &Name);
    QString fieldText(const char *Name) const;
    bool fieldFlag(const char *Name) const;
    static QString withoutHttp(const QString &Url);

    QString m_dataPath;
    bool m_multiple = false;
    bool m_handlers = false;
    QStringList m_international;
    QStringList m_order;
    int m_remembered = -1;
    TCurrentEngine m_current;
    QTreeWidgetItem *m_marked = nullptr;
};
