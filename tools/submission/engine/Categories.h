#pragma once
// The category substitution of a registration's value list: the website's
// "category" and "subcategory" names turned into the value an engine's form
// expects. Four tables, delivered with the tool (data/submission):
// Engines.cds (ID, ParentID, Name), Category.cds (ID, Name), SubCategory.cds
// (CID, ID, Name; CID the category's ID), Substitute.cds (Code, Value,
// Comment), where Code = engine ID * 1,000,000 + category ID * 1,000 +
// subcategory ID, or with subcategory 0 for the category's own value.
//
//   TCategoryTables tables;
//   tables.Load(coreSubmitterFolder);   // false with ErrorText: no substitution
//   tables.SubstituteCategory("Finder", values);
//
// Not thread-safe (lookups move the tables' cursors).

#include "platform/dataset/DataSet.h"

#include <QtCore/QStringList>

class TCategoryTables
{
public:
    // Reads the four files of Folder (binary or XML packets).
    bool Load(const QString &Folder);
    QString ErrorText() const { return FError; }
    // The substitution code, or -1 when the engine or category is unknown
    // (an unknown subcategory counts as 0).
    qint64 CategoryCode(const QString &Engine, const QString &Category, const QString &SubCategory);
    // "Category" := the substitute of (engine, category, subcategory), else
    // of (engine, category); unchanged when neither exists.
    void SubstituteCategory(const QString &Engine, QStringList &Values);

    zb::dataset::DataSet Engines, Category, SubCategory, Substitute;

private:
    QString FError;
};
