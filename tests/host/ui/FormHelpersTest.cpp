/*
 * Saves the properties of a form's controls as text, restores them from it, and checks that the
 * required controls are filled. Both helpers find the controls by object name below the widget
 * they are given. Properties are written first and stored values after them, and the events of
 * either may change the text on its way.
 */
#include "host/ui/controls/TPropertiesStorage.h"

#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>

#include <gtest/gtest.h>

using namespace zb::host;

namespace {
// The controls belong to the widget and are freed with it. Their object names are what the stored
// properties and the validator's list refer to.
struct Form
{
    QWidget w;
    QLineEdit *edName = new QLineEdit(&w);
    QCheckBox *cbOn = new QCheckBox(&w);
    QListWidget *lbKind = new QListWidget(&w);
    Form()
    {
        edName->setObjectName(QStringLiteral("edName"));
        cbOn->setObjectName(QStringLiteral("cbOn"));
        lbKind->setObjectName(QStringLiteral("lbKind"));
        lbKind->addItems({QStringLiteral("(choose)"), QStringLiteral("shop")});
    }
};
} // namespace

TEST(PropertiesStorage, TextWithDelimiterAndBack)
{
    Form f;
    TPropertiesStorage s(&f.w);
    // "gone.text" names no control of the form and is dropped from the list.
    s.setStoredProps({QStringLiteral("edName.text"), QStringLiteral("cbOn.checked"), QStringLiteral("gone.text")});
    EXPECT_EQ(s.StoredProps(), (QStringList{QStringLiteral("edName.text"), QStringLiteral("cbOn.checked")}));
    s.setPropertiesDelimiter(QStringLiteral("&"));
    f.edName->setText(QStringLiteral("a b"));
    f.cbOn->setChecked(true);
    // The event gets the text by reference and changes what is written for this one property.
    s.OnSaveProp = [](QObject *, const QString &, const QString &ident, QString &value) {
        if (ident == QLatin1String("edName.text"))
            value = value.toUpper();
    };
    EXPECT_EQ(s.GetText(), QStringLiteral("edName.text=A B&cbOn.checked=true&"));

    // The "&" set above is used for writing only. An entry is cut at its first "=", so the value
    // here is "x=1".
    s.SetText(QStringLiteral("EDNAME.TEXT=x=1\r\ncbOn.checked=false")); // names ignore case; only line breaks split
    EXPECT_EQ(f.edName->text(), QStringLiteral("x=1"));
    EXPECT_FALSE(f.cbOn->isChecked());
    // Qt also takes a deleted child out of its parent, so the form does not free it again.
    delete f.cbOn; // its entry goes with it
    EXPECT_EQ(s.StoredProps(), QStringList{QStringLiteral("edName.text")});
}

// Stored values follow the stored properties through the same path: their
// events may change the text both ways, and a missing name keeps the value.
TEST(PropertiesStorage, StoredValuesSaveAndRestoreThemselves)
{
    Form f;
    TPropertiesStorage s(&f.w);
    s.setStoredProps({QStringLiteral("edName.text")});
    s.setPropertiesDelimiter(QStringLiteral("&"));
    f.edName->setText(QStringLiteral("n"));
    s.StoredValues().append({QStringLiteral("SelectedSite"), QStringLiteral("0"), nullptr, nullptr});
    TStoredValue folder{QStringLiteral("SelectedFolder"), QStringLiteral("7"), nullptr, nullptr};
    // The two events must undo each other: 7 is saved as "f7", and "f42" is restored as 42.
    folder.OnSave = [](TStoredValue &, QString &value) { value = QStringLiteral("f") + value; };
    folder.OnRestore = [](TStoredValue &, QString &value) { value = value.mid(1); };
    s.StoredValues().append(folder);
    EXPECT_EQ(s.GetText(), QStringLiteral("edName.text=n&SelectedSite=0&SelectedFolder=f7&"));

    s.SetText(QStringLiteral("selectedfolder=f42\r\nedName.text=m"));
    EXPECT_EQ(s.StoredValue(QStringLiteral("SelectedFolder"))->Value, QStringLiteral("42"));
    EXPECT_EQ(s.StoredValue(QStringLiteral("selectedsite"))->Value, QStringLiteral("0")); // not in the text
    EXPECT_EQ(f.edName->text(), QStringLiteral("m"));
    EXPECT_EQ(s.StoredValue(QStringLiteral("none")), nullptr);

    TPropertiesStorage copy(&f.w);
    copy.Assign(s);
    ASSERT_EQ(copy.StoredValues().size(), 2);
    // The "f" before 42 shows that the copy took over the events along with the values.
    EXPECT_EQ(copy.GetText(), QStringLiteral("edName.text=m&SelectedSite=0&SelectedFolder=f42&")); // the delimiter too
}

TEST(FormValidator, FilledControls)
{
    Form f;
    TFormValidator v(&f.w);
    EXPECT_TRUE(v.IsValid()); // empty list
    // A name without a control is passed over: the form is valid further down with "missing" still
    // listed.
    v.setComponentsList({QStringLiteral("missing"), QStringLiteral("edName"), QStringLiteral("lbKind")});
    EXPECT_FALSE(v.IsValid());
    f.edName->setText(QStringLiteral(" ")); // blanks count as filled
    f.lbKind->setCurrentRow(0);            // the first item is no choice
    EXPECT_FALSE(v.IsValid());
    f.lbKind->setCurrentRow(1);
    EXPECT_TRUE(v.IsValid());
    QStringList seen;
    // The event may overrule a control that is filled. "lbKind" is not asked, since the first
    // refusal settles the result.
    v.OnValidateComponent = [&](QObject *, QObject *c, bool &ok) {
        seen << c->objectName();
        ok = false;
    };
    EXPECT_FALSE(v.IsValid());
    EXPECT_EQ(seen, QStringList{QStringLiteral("edName")}); // stops at the first refusal
}
