#pragma once
// "Pages filter": chooses the file mask of a panel. The masks used before
// are a history kept in the registry store under the caller's section; an
// empty history starts from "deffilter.txt" next to the package library.

#include <QtWidgets/QDialog>

class QLabel;
class QListWidget;
class TSTDropDownEdit;

class Tfrm_Filter : public QDialog
{
    Q_OBJECT
public:
    explicit Tfrm_Filter(QWidget *AOwner = nullptr);
    ~Tfrm_Filter() override;
    bool Execute(const QString &Section, QString &Mask);
    TSTDropDownEdit *MaskEdit() const { return m_edit; }
    QListWidget *History() const { return m_history; }
    QString CurrentMaskText() const;
    // Registry key (under HKEY_CURRENT_USER) of a history section.
    static QString StorageKey(const QString &Section);
    // The folder "deffilter.txt" is read from; tests point it elsewhere.
    static void SetDefaultFilterFolder(const QString &Folder);

private:
    void loadHistory(const QString &Section);
    void saveHistory(const QString &Section);
    QLabel *m_current;
    TSTDropDownEdit *m_edit;
    QListWidget *m_history;
};

extern Tfrm_Filter *frm_Filter;
