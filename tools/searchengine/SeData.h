#pragma once
// The search-engine database that the ranking, page analysis and submission
// tools read (delivered data, never written): SeData.cds (the engines),
// SeParams.cds (the page factors), ParDescr.cds (limits and advice per engine
// and factor), each a dataset packet stored bare or in the wrapped container;
// and two plain lists, Ranker/IntSe.lst and Analyzer/OptSort.lst.
//
//   TdmSeData db;
//   db.OpenDatabase(corePath + "/", true);            // raises on a missing or bad file
//   db.cdsSearchEngine.Locate("SENAME", "Web Finder");
//   db.cdsParams.Locate("ParId", "TITLE_LEN");
//   for (db.cdsParDescr.First(); !db.cdsParDescr.Eof(); db.cdsParDescr.Next()) ...
//
// Positioning the engines on an engine and the factors on a factor leaves in
// cdsParDescr exactly the limit records of that pair. Factors whose
// identifier starts with "__" are hidden once the database is open.
//
// Errors raise zb::dataset::EDatabaseError: "File <path> not exists !" and
// "Can not open file <path>" (also for a file that lacks a field the tools
// read). One thread uses a module.

#include "platform/dataset/DataSet.h"

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <functional>

inline const QString kSeDataFile = QStringLiteral("SeData.cds");
inline const QString kSeParamsFile = QStringLiteral("SeParams.cds");
inline const QString kParDescrFile = QStringLiteral("ParDescr.cds");
inline const QString kIntSeFile = QStringLiteral("Ranker/IntSe.lst");
inline const QString kOptSortFile = QStringLiteral("Analyzer/OptSort.lst");

class TdmSeData
{
public:
    TdmSeData();
    ~TdmSeData();
    TdmSeData(const TdmSeData &) = delete;
    TdmSeData &operator=(const TdmSeData &) = delete;

    // Sets ReadOnly of the three datasets; with an empty folder only opens
    // them as they are. Otherwise loads the three files of Folder (a "/"
    // is put after it when missing) and hides the "__" factors. True.
    bool OpenDatabase(const QString &Folder, bool ReadOnly);
    // Filter of the factors off, or "ParID <> '__*'" on.
    void ToggleHiddenFactors();
    // Adds "ParID <> 'ADDP_*'" to the factors' filter and switches it on.
    void HideAdditionalFactors();

    zb::dataset::DataSet cdsSearchEngine;
    zb::dataset::DataSet cdsParams;
    zb::dataset::DataSet cdsParDescr;
    zb::dataset::DataSource dsSearchEngine;
    zb::dataset::DataSource dsParDescr;
    zb::dataset::DataSource dsParams;
    // After every change of the current factor.
    std::function<void(TdmSeData &)> OnFactorChange;

private:
    void loadTable(zb::dataset::DataSet &Table, const QString &Folder, const QString &File,
                   const QStringList &Fields);
    void dsParamsDataChange();
    void cdsParDescrCalcFields(zb::dataset::DataSet &Table);
    void cdsParDescrFilterRecord(zb::dataset::DataSet &Table, bool &Accept);
};

// The lines of a plain list file (line ends of either kind); empty when the
// file is missing or cannot be read. Never raises.
QStringList ReadEngineList(const QString &FileName);
// The engines the ranking tool lists: all of Names, or, with International
// on and a non-empty IntSe list, those named in it.
QStringList InternationalEngines(const QStringList &Names, const QStringList &IntSe, bool International);
