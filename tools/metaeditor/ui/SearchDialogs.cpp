/*
 * Builds the find and the replace dialog with one constructor and exposes their controls as plain
 * properties. The caller sets options, texts and histories, runs the dialog and reads them back;
 * nothing is stored besides the controls themselves. The combo box lists serve as the histories,
 * with trimming and joining left to the functions of SourceSearch. Closing goes through done,
 * which updates the lists before the base class reports the result.
 */
#include "tools/metaeditor/ui/SearchDialogs.h"

#include "tools/metaeditor/engine/SourceSearch.h"

#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QVBoxLayout>

using namespace zb::metaeditor;

TTextSearchDialog::TTextSearchDialog(QWidget *Parent) : TTextSearchDialog(false, Parent) {}

// With Replace false the second row is left out and cbReplaceText stays null, which done relies on
// to tell the two dialogs apart. The row counter moves the rest down: options and buttons sit in
// rows 1 and 2 of the find dialog, 2 and 3 of the replace dialog.
TTextSearchDialog::TTextSearchDialog(bool Replace, QWidget *Parent) : QDialog(Parent)
{
    setObjectName(Replace ? QStringLiteral("TextReplaceDialog") : QStringLiteral("TextSearchDialog"));
    setWindowTitle(Replace ? QStringLiteral("Replace text") : QStringLiteral("Search Text"));
    auto *grid = new QGridLayout(this);
    auto *label1 = new QLabel(QStringLiteral("&Search for:"), this);
    label1->setObjectName(QStringLiteral("Label1"));
    cbSearchText = new QComboBox(this);
    cbSearchText->setObjectName(QStringLiteral("cbSearchText"));
    cbSearchText->setEditable(true);
    // The combo box would otherwise add the typed text to its own list on Enter, past the order,
    // duplicate and length rules of PushHistory.
    cbSearchText->setInsertPolicy(QComboBox::NoInsert);
    label1->setBuddy(cbSearchText);
    grid->addWidget(label1, 0, 0);
    grid->addWidget(cbSearchText, 0, 1, 1, 2);
    int row = 1;
    if (Replace) {
        auto *label2 = new QLabel(QStringLiteral("&Replace with:"), this);
        label2->setObjectName(QStringLiteral("Label2"));
        cbReplaceText = new QComboBox(this);
        cbReplaceText->setObjectName(QStringLiteral("cbReplaceText"));
        cbReplaceText->setEditable(true);
        cbReplaceText->setInsertPolicy(QComboBox::NoInsert);
        label2->setBuddy(cbReplaceText);
        grid->addWidget(label2, row, 0);
        grid->addWidget(cbReplaceText, row, 1, 1, 2);
        ++row;
    }
    auto *options = new QGroupBox(QStringLiteral("Options"), this);
    options->setObjectName(QStringLiteral("gbSearchOptions"));
    auto *ol = new QVBoxLayout(options);
    // Takes the member pointer by reference, so that the call itself fills the field the getters
    // read later.
    const auto check = [&](QCheckBox *&box, const char *name, const char *caption) {
        box = new QCheckBox(QString::fromUtf8(caption), options);
        box->setObjectName(QLatin1String(name));
        ol->addWidget(box);
    };
    check(cbSearchCaseSensitive, "cbSearchCaseSensitive", "C&ase sensitivity");
    check(cbSearchWholeWords, "cbSearchWholeWords", "&Whole words only");
    check(cbSearchFromCursor, "cbSearchFromCursor", "Search from &caret");
    check(cbSearchSelectedOnly, "cbSearchSelectedOnly", "&Selected text only");
    auto *direction = new QGroupBox(QStringLiteral("Direction"), this);
    direction->setObjectName(QStringLiteral("rgSearchDirection"));
    auto *dl = new QVBoxLayout(direction);
    rbForward = new QRadioButton(QStringLiteral("&Forward"), direction);
    rbBackward = new QRadioButton(QStringLiteral("&Backward"), direction);
    rbForward->setChecked(true);
    dl->addWidget(rbForward);
    dl->addWidget(rbBackward);
    grid->addWidget(options, row, 0, 1, 2);
    grid->addWidget(direction, row, 2);
    auto *buttons = new QDialogButtonBox(this);
    QPushButton *ok = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("btnOK"));
    ok->setDefault(true);
    QPushButton *cancel = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("btnCancel"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    grid->addWidget(buttons, row + 1, 0, 1, 3);
    resize(332, Replace ? 210 : 180);
}

bool TTextSearchDialog::Backward() const { return rbBackward->isChecked(); }
// Radio buttons under one parent exclude each other, so checking the wanted one clears the other
// and exactly one stays checked.
void TTextSearchDialog::SetBackward(bool On) { (On ? rbBackward : rbForward)->setChecked(true); }
bool TTextSearchDialog::MatchCase() const { return cbSearchCaseSensitive->isChecked(); }
void TTextSearchDialog::SetMatchCase(bool On) { cbSearchCaseSensitive->setChecked(On); }
bool TTextSearchDialog::WholeWord() const { return cbSearchWholeWords->isChecked(); }
void TTextSearchDialog::SetWholeWord(bool On) { cbSearchWholeWords->setChecked(On); }
bool TTextSearchDialog::StartAtCaret() const { return cbSearchFromCursor->isChecked(); }
void TTextSearchDialog::SetStartAtCaret(bool On) { cbSearchFromCursor->setChecked(On); }
bool TTextSearchDialog::InSelection() const { return cbSearchSelectedOnly->isChecked(); }
void TTextSearchDialog::SetInSelection(bool On) { cbSearchSelectedOnly->setChecked(On); }
QString TTextSearchDialog::Pattern() const { return cbSearchText->currentText(); }
void TTextSearchDialog::SetPattern(const QString &Text) { cbSearchText->setEditText(Text); }
QString TTextSearchDialog::PatternHistory() const { return historyOf(cbSearchText); }
void TTextSearchDialog::SetPatternHistory(const QString &Text) { setHistory(cbSearchText, Text); }

QString TTextSearchDialog::historyOf(const QComboBox *Box)
{
    QStringList items;
    for (int i = 0; i < Box->count(); ++i)
        items << Box->itemText(i);
    return HistoryText(items);
}

void TTextSearchDialog::setHistory(QComboBox *Box, const QString &Text)
{
    // Clearing empties the edit field, and the first item added to an empty list becomes the
    // current one, so the typed text is saved here and put back at the end. SetPattern and
    // SetPatternHistory may thus be called in either order.
    const QString current = Box->currentText();
    Box->clear();
    Box->addItems(HistoryFromText(Text));
    Box->setEditText(current);
}

void TTextSearchDialog::keepInHistory(QComboBox *Box)
{
    const QString text = Box->currentText();
    if (text.isEmpty())
        return;
    QStringList items;
    for (int i = 0; i < Box->count(); ++i)
        items << Box->itemText(i);
    // With b, a in the list and a typed, the list becomes a, b; with ten entries there, a new text
    // pushes the oldest out.
    PushHistory(items, text);
    Box->clear();
    Box->addItems(items);
    Box->setEditText(text);
}

void TTextSearchDialog::done(int Result)
{
    // OK and Cancel both end here, through accept and reject, and a cancelled dialog leaves its
    // lists as they were. The lists are filled before the base call, which hides the dialog and
    // emits accepted and finished, so a slot on these signals already reads the new history.
    if (Result == QDialog::Accepted) {
        keepInHistory(cbSearchText);
        if (cbReplaceText)
            keepInHistory(cbReplaceText);
    }
    QDialog::done(Result);
}

TTextReplaceDialog::TTextReplaceDialog(QWidget *Parent) : TTextSearchDialog(true, Parent) {}

// cbReplaceText is set in this class, as its constructor passes true for Replace.
QString TTextReplaceDialog::Replacement() const { return cbReplaceText->currentText(); }
void TTextReplaceDialog::SetReplacement(const QString &Text) { cbReplaceText->setEditText(Text); }
QString TTextReplaceDialog::ReplacementHistory() const { return historyOf(cbReplaceText); }
void TTextReplaceDialog::SetReplacementHistory(const QString &Text) { setHistory(cbReplaceText, Text); }
