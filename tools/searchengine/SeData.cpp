/*
 * Loads the three tables of the engine database and ties them together so that the limit records
 * follow both the current engine and the current factor. The engine tie is a master link on the
 * engine name; the factor tie is a record filter that compares ParId with the current row of
 * cdsParams. A change of factor comes in through dsParams, re-runs that filter and is then passed
 * on to OnFactorChange. The constructor sets the callbacks, and OpenDatabase loads the tables
 * before it links them. The list functions at the end share no state with the module.
 */
#include "tools/searchengine/SeData.h"

#include "platform/dataset/WrappedData.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>

using namespace zb::dataset;

namespace {

// The star makes this a test of the beginning: "__X" is dropped, "TITLE_LEN" stays.
const QString kHiddenFilter = QStringLiteral("ParID <> '__*'");
const QString kAdditionalFilter = QStringLiteral("ParID <> 'ADDP_*'");

// The fields the tools bind by name.
const QStringList kEngineFields = {
    QStringLiteral("SENAME"),        QStringLiteral("MainURL"),       QStringLiteral("SearchURL"),
    QStringLiteral("RegURL"),        QStringLiteral("SearchMask"),    QStringLiteral("RegMask"),
    QStringLiteral("LinkPopExpr"),   QStringLiteral("LinkPopMask"),   QStringLiteral("RegSkript"),
    QStringLiteral("RegConfirmStr"), QStringLiteral("Deskription"),   QStringLiteral("RegRules"),
    QStringLiteral("Partial"),       QStringLiteral("CaseSensitive"), QStringLiteral("UsesIAnalisis"),
    QStringLiteral("DescrRegExp"),   QStringLiteral("UsesInRanker"),  QStringLiteral("UsesInSubmiter"),
    QStringLiteral("SubmDescrScr"),  QStringLiteral("QueryLanguage"), QStringLiteral("CheckResC"),
};
const QStringList kParamFields = {
    QStringLiteral("ParId"),       QStringLiteral("Parent"),  QStringLiteral("ParType"),
    QStringLiteral("ParName"),     QStringLiteral("DisplayName"), QStringLiteral("Sort_ID"),
    QStringLiteral("IsParams"),    QStringLiteral("IsBoolPar"),
};
// AverValue is not required here because OpenDatabase adds it as a calculated field when the
// packet lacks it.
const QStringList kParDescrFields = {
    QStringLiteral("ParId"),        QStringLiteral("SeName"),        QStringLiteral("MinValue"),
    QStringLiteral("MaxValue"),     QStringLiteral("Controled"),     QStringLiteral("MessageID"),
    QStringLiteral("MessageText"),  QStringLiteral("Controledmin"),  QStringLiteral("MessageIDmin"),
    QStringLiteral("MessageTextmin"), QStringLiteral("Controledmax"), QStringLiteral("MessageIDmax"),
    QStringLiteral("MessageTextmax"),
};

// A packet may carry the index already.
void addIndex(DataSet &Table, const QString &Name, const QString &Fields, IndexOptions Options)
{
    // The callers select the index by name right afterwards, so one that came with the packet
    // serves as well as a new one.
    try {
        Table.AddIndex(Name, Fields, Options);
    } catch (const EDatabaseError &) {
    }
}

} // namespace

TdmSeData::TdmSeData()
    : cdsSearchEngine(QStringLiteral("cdsSearchEngine")), cdsParams(QStringLiteral("cdsParams")),
      cdsParDescr(QStringLiteral("cdsParDescr"))
{
    dsSearchEngine.SetDataSet(&cdsSearchEngine);
    dsParDescr.SetDataSet(&cdsParDescr);
    dsParams.SetDataSet(&cdsParams);
    // This only stores the condition; filtering is switched separately with SetFiltered, which
    // this module does not call for the engines.
    cdsSearchEngine.SetFilter(QStringLiteral("UsesIAnalisis=True"));
    // The callbacks hold this, which stays valid because the class can be neither copied nor
    // moved.
    cdsParDescr.OnCalcFields = [this](DataSet &Table) { cdsParDescrCalcFields(Table); };
    cdsParDescr.OnFilterRecord = [this](DataSet &Table, bool &Accept) { cdsParDescrFilterRecord(Table, Accept); };
    dsParams.OnDataChange = [this](DataSource &, Field *) { dsParamsDataChange(); };
}

TdmSeData::~TdmSeData()
{
    // Members are destroyed in reverse order of declaration, so OnFactorChange and the data
    // sources go before the datasets. Cutting the callback and the master link first keeps the
    // teardown from reaching a member that is already gone.
    dsParams.OnDataChange = nullptr;
    cdsParDescr.SetMasterSource(nullptr);
}

void TdmSeData::loadTable(DataSet &Table, const QString &Folder, const QString &File, const QStringList &Fields)
{
    const QString path = Folder + File;
    if (!QFileInfo::exists(path))
        throw EDatabaseError(QStringLiteral("File ") + path + QStringLiteral(" not exists !"));
    // Built ahead of the try block so that a failed read, a failed open and a missing field all
    // report the same text.
    const EDatabaseError cannotOpen(QStringLiteral("Can not open file ") + path);
    try {
        if (!ReadWrappedData(path, Table))
            throw cannotOpen;
        if (!Table.Active())
            Table.Open();
        Table.SetLogChanges(false);
    } catch (const std::exception &) {
        throw cannotOpen;
    }
    // Checking at load time lets the calculation and filter callbacks read MinValue, MaxValue and
    // ParId without testing for them.
    for (const QString &name : Fields) {
        if (!Table.FindField(name))
            throw cannotOpen;
    }
}

bool TdmSeData::OpenDatabase(const QString &Folder, bool ReadOnly)
{
    cdsSearchEngine.ReadOnly = ReadOnly;
    cdsParams.ReadOnly = ReadOnly;
    cdsParDescr.ReadOnly = ReadOnly;
    // This path sets up no index, filter, master link or AverValue field; tables already open are
    // left alone.
    if (Folder.isEmpty()) {
        for (DataSet *table : {&cdsSearchEngine, &cdsParams, &cdsParDescr}) {
            if (!table->Active())
                table->Open();
        }
        return true;
    }
    // loadTable joins folder and file name as they are, so "data" must become "data/" to give
    // "data/SeData.cds".
    const QString folder = Folder.endsWith(QLatin1Char('/')) ? Folder : Folder + QLatin1Char('/');
    // On a repeated call the limits are still linked to the engines; unlinking keeps them from
    // following that table while it is replaced.
    cdsParDescr.SetMasterSource(nullptr);

    loadTable(cdsSearchEngine, folder, kSeDataFile, kEngineFields);
    addIndex(cdsSearchEngine, QStringLiteral("Name"), QStringLiteral("SEName"), IndexOptions(ixPrimary) | ixUnique);
    cdsSearchEngine.SetIndexName(QStringLiteral("Name"));

    loadTable(cdsParams, folder, kSeParamsFile, kParamFields);
    addIndex(cdsParams, QStringLiteral("P_ID"), QStringLiteral("ParID"), IndexOptions(ixPrimary) | ixUnique);
    // Not unique, unlike P_ID, so factors may share a Sort_ID. This is the index made current,
    // which puts the factors in Sort_ID order.
    addIndex(cdsParams, QStringLiteral("S_ID"), QStringLiteral("Sort_ID"), {});
    cdsParams.SetIndexName(QStringLiteral("S_ID"));
    cdsParams.SetFilter(kHiddenFilter);
    cdsParams.SetFiltered(true);

    loadTable(cdsParDescr, folder, kParDescrFile, kParDescrFields);
    if (!cdsParDescr.FindField(QStringLiteral("AverValue")))
        cdsParDescr.AddCalcField(QStringLiteral("AverValue"), ftInteger);
    // Index and master fields are in place before the source is set, so the link is complete when
    // it takes effect.
    cdsParDescr.SetIndexFieldNames(QStringLiteral("SeName"));
    cdsParDescr.SetMasterFields(QStringLiteral("SENAME"));
    cdsParDescr.SetMasterSource(&dsSearchEngine);
    cdsParDescr.SetFiltered(true);
    // The factors were positioned before the limits were ready, so the filter is run once more by
    // hand. This also calls OnFactorChange during the open.
    dsParamsDataChange();
    return true;
}

void TdmSeData::ToggleHiddenFactors()
{
    if (!cdsParams.Active())
        return;
    if (cdsParams.Filtered()) {
        cdsParams.SetFiltered(false);
    } else {
        // The text is set anew, so a condition added by HideAdditionalFactors is gone after
        // switching off and on again.
        cdsParams.SetFilter(kHiddenFilter);
        cdsParams.SetFiltered(true);
    }
}

void TdmSeData::HideAdditionalFactors()
{
    if (!cdsParams.Active())
        return;
    cdsParams.SetFiltered(false);
    // The filter text survives while filtering is off, so factors shown by ToggleHiddenFactors are
    // hidden again here. The usual result is "ParID <> '__*' and ParID <> 'ADDP_*'".
    const QString current = cdsParams.Filter();
    cdsParams.SetFilter(current.isEmpty() ? kAdditionalFilter : current + QStringLiteral(" and ") + kAdditionalFilter);
    cdsParams.SetFiltered(true);
}

void TdmSeData::dsParamsDataChange()
{
    if (cdsParDescr.Active()) {
        // The filter depends on the current row of another table, which cdsParDescr does not
        // watch; switching it off and on makes it test its records again.
        cdsParDescr.SetFiltered(false);
        cdsParDescr.SetFiltered(true);
        Field *boolean = cdsParams.Active() ? cdsParams.FindField(QStringLiteral("IsBoolPar")) : nullptr;
        // A yes/no factor gets 1; any other factor, or an empty or closed factor table, gets 0.
        const double limit = boolean && !cdsParams.IsEmpty() && boolean->AsBoolean() ? 1 : 0;
        for (const char *name : {"MinValue", "MaxValue"}) {
            if (Field *field = cdsParDescr.FindField(QString::fromLatin1(name)))
                field->MaxValue = limit;
        }
    }
    // Called last, so the handler already sees the limits of the new factor; it is called even
    // when the limits are closed.
    if (OnFactorChange)
        OnFactorChange(*this);
}

void TdmSeData::cdsParDescrCalcFields(DataSet &Table)
{
    const int minValue = Table.FieldByName(QStringLiteral("MinValue"))->AsInteger();
    const int maxValue = Table.FieldByName(QStringLiteral("MaxValue"))->AsInteger();
    // Integer division rounds toward zero, as the limits' average must.
    Table.FieldByName(QStringLiteral("AverValue"))->SetAsInteger((minValue + maxValue) / 2);
}

// Checks only the factor, since the master link has already narrowed the records to the engine.
// Without a current factor no record passes; identifiers must match exactly, letter case included.
void TdmSeData::cdsParDescrFilterRecord(DataSet &Table, bool &Accept)
{
    if (!cdsParams.Active() || cdsParams.IsEmpty()) {
        Accept = false;
        return;
    }
    Accept = Table.FieldByName(QStringLiteral("ParId"))->AsString()
          == cdsParams.FieldByName(QStringLiteral("ParId"))->AsString();
}

QStringList ReadEngineList(const QString &FileName)
{
    QFile file(FileName);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    for (QString &line : lines) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
    }
    // "A\r\nB\r\n" splits into three pieces, the last one empty; dropping it leaves "A" and "B".
    // Empty lines further up are kept.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

QStringList InternationalEngines(const QStringList &Names, const QStringList &IntSe, bool International)
{
    // A missing list file reads as an empty list, and this test keeps it from hiding every engine.
    if (!International || IntSe.isEmpty())
        return Names;
    QStringList shown;
    for (const QString &name : Names) {
        if (IntSe.contains(name))
            shown << name;
    }
    return shown;
}
