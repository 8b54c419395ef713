#pragma once
// The source view's find dialog ("Search Text") and replace dialog
// ("Replace text"). The properties read and write the dialogs' controls; a
// history is the combo box's list, read as its first ten entries joined by
// CR LF. Accepting a dialog puts its texts at the top of their histories.

#include <QtWidgets/QDialog>

class QCheckBox;
class QComboBox;
class QLabel;
class QRadioButton;
class QGroupBox;
class QDialogButtonBox;

class TTextSearchDialog : public QDialog
{
    Q_OBJECT
public:
    explicit TTextSearchDialog(QWidget *Parent = nullptr);

    bool Backward() const;
    void SetBackward(bool On);
    bool MatchCase() const;
    void SetMatchCase(bool On);
    bool WholeWord() const;
    void SetWholeWord(bool On);
    bool StartAtCaret() const;
    void SetStartAtCaret(bool On);
    bool InSelection() const;
    void SetInSelection(bool On);
    QString Pattern() const;
    void SetPattern(const QString &Text);
    QString PatternHistory() const;
    void SetPatternHistory(const QString &Text);

    void done(int Result) override;

protected:
    TTextSearchDialog(bool Replace, QWidget *Parent);
    static QString historyOf(const QComboBox *Box);
    static void setHistory(QComboBox *Box, const QString &Text);
    static void keepInHistory(QComboBox *Box);

    QComboBox *cbSearchText = nullptr;
    QComboBox *cbReplaceText = nullptr;
    QCheckBox *cbSearchCaseSensitive = nullptr;
    QCheckBox *cbSearchWholeWords = nullptr;
    QCheckBox *cbSearchFromCursor = nullptr;
    QCheckBox *cbSearchSelectedOnly = nullptr;
    QRadioButton *rbForward = nullptr;
    QRadioButton *rbBackward = nullptr;
};

class TTextReplaceDialog : public TTextSearchDialog
{
    Q_OBJECT
public:
    explicit TTextReplaceDialog(QWidget *Parent = nullptr);

    QString Replacement() const;
    void SetReplacement(const QString &Text);
    QString ReplacementHistory() const;
    void SetReplacementHistory(const QString &Text);
};
