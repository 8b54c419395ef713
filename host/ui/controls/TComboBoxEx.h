#pragma once
// A combo box with one hidden value per item (InvisibleItems, same index as
// the items): TextInvisible reads the selected item's hidden value and
// selects by a hidden value.

#include <QtWidgets/QComboBox>

namespace zb::host {

// A string list whose read of an index outside 0 .. count - 1 gives "".
class TComboBoxExStrings : public QStringList
{
public:
    using QStringList::QStringList;
    TComboBoxExStrings(const QStringList &other) : QStringList(other) {}
    QString get(qsizetype index) const { return value(index); }
};

class TComboBoxEx : public QComboBox
{
    Q_OBJECT
public:
    using QComboBox::QComboBox;

    const TComboBoxExStrings &InvisibleItems() const { return m_invisible; }
    TComboBoxExStrings &InvisibleItems() { return m_invisible; }
    // Copies the given list.
    void setInvisibleItems(const QStringList &items) { m_invisible = items; }

    // The hidden value of the selected item; "" when nothing is selected or
    // the hidden list is shorter.
    QString TextInvisible() const { return m_invisible.get(currentIndex()); }
    // Selects the first item whose hidden value equals text, ignoring case;
    // no selection (-1) when there is none.
    void setTextInvisible(const QString &text);

private:
    TComboBoxExStrings m_invisible;
};

} // namespace zb::host
