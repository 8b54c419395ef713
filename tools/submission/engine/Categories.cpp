/*
 * Loads four tables and uses them to replace the category name in a registration's value list.
 * Load must come first; SubstituteCategory then takes the names from the list, has CategoryCode
 * combine the matching IDs into one number and looks that up in Substitute. If Engines, Category
 * or Substitute is not active, the list stays unchanged.
 */
#include "tools/submission/engine/Categories.h"

#include "platform/text/StringList.h"

using namespace zb::dataset;

bool TCategoryTables::Load(const QString &Folder)
{
    FError.clear();
    const std::pair<DataSet *, const char *> files[] = {{&Engines, "Engines.cds"},
                                                        {&Category, "Category.cds"},
                                                        {&SubCategory, "SubCategory.cds"},
                                                        {&Substitute, "Substitute.cds"}};
    try {
        for (const auto &[table, name] : files)
            table->LoadFromFile(Folder + QLatin1Char('/') + QLatin1String(name));
        // The returned fields are dropped: the calls are here so that a missing column fails
        // inside this try and not in a later lookup.
        for (const char *f : {"ID", "Name"}) {
            Engines.FieldByName(QLatin1String(f));
            Category.FieldByName(QLatin1String(f));
            SubCategory.FieldByName(QLatin1String(f));
        }
        SubCategory.FieldByName(QStringLiteral("CID"));
        Substitute.FieldByName(QStringLiteral("Code"));
        Substitute.FieldByName(QStringLiteral("Value"));
        return true;
    } catch (const std::exception &e) {
        FError = QString::fromUtf8(e.what());
        // One bad file closes all four tables, so no lookup works on a partial set.
        for (const auto &[table, name] : files)
            table->Close();
        return false;
    }
}

qint64 TCategoryTables::CategoryCode(const QString &Engine, const QString &CategoryName,
                                     const QString &SubCategoryName)
{
    if (!Engines.Active() || !Category.Active() || CategoryName.isEmpty())
        return -1;
    bool ok = false;
    const qint64 engine = Engines.Lookup(QStringLiteral("Name"), Engine, QStringLiteral("ID")).toLongLong(&ok);
    if (!ok || !Category.Locate(QStringLiteral("Name"), CategoryName, loCaseInsensitive))
        return -1;
    const qint64 category = Category.FieldByName(QStringLiteral("ID"))->AsInteger();
    qint64 sub = 0;
    // Matching on CID as well keeps a subcategory of the same name under another category from
    // being taken.
    if (SubCategory.Active() && !SubCategoryName.isEmpty()
        && SubCategory.Locate(QStringLiteral("CID;Name"), QVariantList{category, SubCategoryName}, loCaseInsensitive))
        sub = SubCategory.FieldByName(QStringLiteral("ID"))->AsInteger();
    // Engine 3, category 12, subcategory 7 give 3012007; category and subcategory IDs must stay
    // below 1000 or codes overlap.
    return engine * 1000000 + category * 1000 + sub;
}

void TCategoryTables::SubstituteCategory(const QString &Engine, QStringList &Values)
{
    const qint64 code =
        CategoryCode(Engine, zb::platform::valueOf(Values, QStringLiteral("category")), zb::platform::valueOf(Values, QStringLiteral("subcategory")));
    if (code < 0 || !Substitute.Active())
        return;
    // The exact code goes first, then the category's own: 3012007 % 1000 is 7, so the second try
    // is 3012000.
    for (const qint64 c : {code, code - code % 1000}) {
        const QVariant v = Substitute.Lookup(QStringLiteral("Code"), c, QStringLiteral("Value"));
        if (v.isValid()) {
            zb::platform::setValue(Values, QStringLiteral("Category"), v.toString());
            return;
        }
    }
}
