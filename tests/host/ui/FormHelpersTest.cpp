#include "host/ui/controls/TPropertiesStorage.h"

#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>

#include <gtest/gtest.h>

using namespace zb::host;

namespace {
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
    s.setStoredProps({QStringLiteral("edName.text"), QStringLiteral("cbOn.checked"), QStringLiteral("gone.text")});
    EXPECT_EQ(s.StoredProps(), (QStringList{QStringLiteral("edName.text"), QStringLiteral("cbOn.checked")}));
    s.setPropertiesDelimiter(QStringLiteral("&"));
    f.edName->setText(QStringLiteral("a b"));
    f.cbOn->setChecked(true);
    s.OnSaveProp = [](QObject *, const QString &, const QString &ident, QString &value) {
        if (ident == QLatin1String("edName.text"))
            value = value.toUpper();
    };
    EXPECT_EQ(s.GetText(), QStringLiteral("edName.text=A B&cbOn.checked=true&"));

    s.SetText(QStringLiteral("EDNAME.TEXT=x=1\r\ncbOn.checked=false")); // names ignore case; only line breaks split
    EXPECT_EQ(f.edName->text(), QStringLiteral("x=1"));
    EXPECT_FALSE(f.cbOn->isChecked());
    delete f.cbOn; // its entry goes with it
    EXPECT_EQ(s.StoredProps(), QStringList{QStringLiteral("edName.text")});
}

TEST(FormValidator, FilledControls)
{
    Form f;
    TFormValidator v(&f.w);
    EXPECT_TRUE(v.IsValid()); // empty list
    v.setComponentsList({QStringLiteral("missing"), QStringLiteral("edName"), QStringLiteral("lbKind")});
    EXPECT_FALSE(v.IsValid());
    f.edName->setText(QStringLiteral(" ")); // blanks count as filled
    f.lbKind->setCurrentRow(0);            // the first item is no choice
    EXPECT_FALSE(v.IsValid());
    f.lbKind->setCurrentRow(1);
    EXPECT_TRUE(v.IsValid());
    QStringList seen;
    v.OnValidateComponent = [&](QObject *, QObject *c, bool &ok) {
        seen << c->objectName();
        ok = false;
    };
    EXPECT_FALSE(v.IsValid());
    EXPECT_EQ(seen, QStringList{QStringLiteral("edName")}); // stops at the first refusal
}
