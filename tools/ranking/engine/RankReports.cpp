#include "tools/ranking/engine/RankReports.h"

#include "tools/ranking/engine/PosHistory.h"
#include "tools/ranking/engine/RancingThread.h"

#include "platform/kernel/Kernel.h"
#include "platform/text/DateTime.h"
#include "shared/Wendrix/MaxSUtils.h"
#include "shared/Wendrix/ReportFrame.h"
#include "shared/Wendrix/TemplParser.h"

#include <QtCore/QFileInfo>
#include <QtCore/QHash>
#include <QtCore/QSet>

#include <algorithm>
#include <map>

using zb::wendrix::addVar;

namespace {

const QString VAR_NONE = QStringLiteral("VAR_NONE");
const QString V_NOTAV = QStringLiteral("V_NOTAV");
const QString VAR_EMPTY = QStringLiteral("VAR_EMPTY");
const QString NORM_LINE = QStringLiteral("TIT_NORM_LINE_COLOR");
const QString NORM_FIG = QStringLiteral("TIT_FIG_COL_NORMAL");
const QString UPPER_LINE = QStringLiteral("TIT_UPPER_LINE_COLOR");
const QString UPPER_FIG = QStringLiteral("TIT_FIG_COL_UPPER");
const QString LOWER_LINE = QStringLiteral("TIT_LOWER_LINE_COLOR");
const QString LOWER_FIG = QStringLiteral("TIT_FIG_COL_LOWER");

// A found line "position,page,address".
struct FoundLine
{
    QString Position, Page, Address;
};

FoundLine splitLine(const QString &Line)
{
    FoundLine f;
    const qsizetype first = Line.indexOf(QLatin1Char(','));
    const qsizetype second = first < 0 ? -1 : Line.indexOf(QLatin1Char(','), first + 1);
    if (second < 0) {
        f.Address = Line;
    } else {
        f.Position = Line.left(first);
        f.Page = Line.mid(first + 1, second - first - 1);
        f.Address = Line.mid(second + 1);
    }
    if (f.Position.isEmpty())
        f.Position = VAR_NONE;
    if (f.Page.isEmpty())
        f.Page = VAR_NONE;
    return f;
}

QString addressPart(const QString &Line)
{
    return Line.mid(Line.lastIndexOf(QLatin1Char(',')) + 1);
}

QString addressCell(const QString &Address)
{
    if (Address == QLatin1String("TIT_NOTFND"))
        return QStringLiteral("TIT_NOPFND");
    const QString shown = ReportText(DelHttpInUrl(Address));
    return QStringLiteral("V_HREF") + shown + QStringLiteral("V_HREND") + shown + QStringLiteral("V_AEND");
}

// The found row's cells that depend on the history: last, change, colours.
struct Change
{
    QString Last, Delta, LineColour = NORM_LINE, FigColour = NORM_FIG;
};

// What the history says of a page for an engine and phrase.
struct Known
{
    bool Exists = false;
    int Position = 0;
    bool JustFind = false;  // found before in this run
};

Known known(const TPageItem *Item)
{
    return Item ? Known{true, Item->Position, Item->JustFind} : Known{};
}

// Previous: the line's remembered previous position (0: not looked up yet).
Change compare(const Known &Item, const QString &Position, int &Previous)
{
    Change c;
    if (!Item.Exists || Item.Position <= 0) {
        c.Last = c.Delta = V_NOTAV;
    } else if (Item.JustFind) {
        c.Last = c.Delta = VAR_NONE;
    } else {
        if (Previous == 0)
            Previous = Item.Position;
        c.Last = QString::number(Previous);
        const int difference = Previous - Position.toInt();
        if (difference > 0) {
            c.LineColour = UPPER_LINE;
            c.FigColour = UPPER_FIG;
            c.Delta = QLatin1Char('+') + QString::number(difference);
        } else if (difference < 0) {
            c.LineColour = LOWER_LINE;
            c.FigColour = LOWER_FIG;
            c.Delta = QString::number(difference);
        } else {
            c.Delta = QStringLiteral("0");
        }
    }
    return c;
}

} // namespace

bool TAddressLess::operator()(QStringView a, QStringView b) const
{
    // ASCII units are folded here (the history's addresses are looked up
    // with the run's), the rest by Qt.
    const qsizetype n = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        char16_t x = a[i].unicode(), y = b[i].unicode();
        if (x == y)
            continue;
        if ((x | y) >= 0x80)
            return a.compare(b, Qt::CaseInsensitive) < 0;
        x = x >= u'A' && x <= u'Z' ? char16_t(x + 32) : x;
        y = y >= u'A' && y <= u'Z' ? char16_t(y + 32) : y;
        if (x != y)
            return x < y;
    }
    return a.size() < b.size();
}

namespace {

// The address part of a line or key as a view into it.
QStringView addressView(const QString &Line)
{
    return QStringView(Line).sliced(Line.lastIndexOf(QLatin1Char(',')) + 1);
}

} // namespace

QString ReportText(const QString &Text)
{
    return zb::wendrix::htmlEscape(Text).replace(QLatin1Char('_'), QLatin1String("&#95;"));
}

void DefineRankReports(TTemplateParser &Parser)
{
    using zb::wendrix::addBloc;
    using zb::wendrix::alterList;
    Parser.SetBlocDic(zb::wendrix::kBlocPrefix);
    Parser.SetVarBlocName(QStringLiteral("VARBLOC"));
    const auto cycle = [&](const char *Name, QStringList Columns) {
        addBloc(&Parser, QString::fromLatin1(Name), btCycle)->SetLocalVariables(Columns);
    };
    cycle("ELIST", {QStringLiteral("%SE_URL%"), QStringLiteral("%SE_NAME%")});
    cycle("HADER_POS", {QStringLiteral("%SE_URL%"), QStringLiteral("%SE_NAME%")});
    cycle("DATA_POS", {QStringLiteral("%KW%"), QStringLiteral("%POS%"), QStringLiteral("%PAGE%"),
                       QStringLiteral("%LAST%"), QStringLiteral("%CHANGE%"), QStringLiteral("%URL%"),
                       QStringLiteral("%LCOLOR%"), QStringLiteral("%FCOLOR%")});
    cycle("DATA_HADER", {QStringLiteral("%PAGE_URL%")});
    cycle("DATA7_POS", {QStringLiteral("%KW%"), QStringLiteral("%POS%"), QStringLiteral("%PAGE%"),
                        QStringLiteral("%LAST%"), QStringLiteral("%CHANGE%"), QStringLiteral("%RSE_URL%"),
                        QStringLiteral("%RSE_NAME%"), QStringLiteral("%LCOLOR%"), QStringLiteral("%FCOLOR%")});
    const auto alternatives = [&](const char *List, const char *First, const char *Second) {
        TAlterList *list = alterList(&Parser, QString::fromLatin1(List));
        list->AddBloc(addBloc(&Parser, QString::fromLatin1(First)));
        list->AddBloc(addBloc(&Parser, QString::fromLatin1(Second)));
        list->SetSelectedBlocName(QString::fromLatin1(First));
    };
    alternatives("AL_KWREP", "KWREP", "KWNODATA");
    alternatives("AL_SERES", "RESULT", "SEERR");
    alternatives("AL_KWREP01", "KW_REP", "KW_NODATA");
    alternatives("AL_LOGO_PRESENT", "LOGO_PRESENT", "EMPTY_BL");
    // What the cell values of the rows stand for. "V_HREF" + address +
    // "V_HREND" + address + "V_AEND" is a link to the address shown without
    // its scheme; the colours are the rows' (LINE) and the change's (FIG).
    Parser.SetVariableList({
        QStringLiteral("VAR_NONE=-"),
        QStringLiteral("V_NOTAV=n/a"),
        QStringLiteral("VAR_EMPTY=&nbsp;"),
        QStringLiteral("VT_NPF=No pages found"),
        QStringLiteral("TIT_NOPFND=Not found"),
        QStringLiteral("V_HREF=<a href=\"http://"),
        QStringLiteral("V_HREND=\" target=\"_blank\">"),
        QStringLiteral("V_AEND=</a>"),
        QStringLiteral("TIT_NORM_LINE_COLOR=#FFFFFF"),
        QStringLiteral("TIT_FIG_COL_NORMAL=#000000"),
        QStringLiteral("TIT_UPPER_LINE_COLOR=#E6F4E6"),
        QStringLiteral("TIT_FIG_COL_UPPER=#008000"),
        QStringLiteral("TIT_LOWER_LINE_COLOR=#FBE9E9"),
        QStringLiteral("TIT_FIG_COL_LOWER=#C00000"),
    });
}

void WriteRankReportsConfig(const QString &FileName)
{
    TTemplateParser parser;
    DefineRankReports(parser);
    const QFileInfo info(FileName);
    parser.SetRoot(info.absolutePath() + QLatin1Char('/'));
    parser.SetRepStream(QStringLiteral("Parser"));
    parser.SaveToDocFile(info.fileName());
}

// ---- the build ----------------------------------------------------------------------

class TRankReportBuilder
{
public:
    explicit TRankReportBuilder(TRancingThread &Task) : T(Task) {}
    void Run();

private:
    struct SubTask
    {
        QString Phrase;
        QStringList Lines;
        std::vector<int> *Previous = nullptr;  // the record's FoundPrevious
        bool Done = false;
        bool FromCache = false;  // its positions come from today's stored result pages
        QString ErrorCode;  // its status line when it is an error code
        // The phrase cell: the phrase, and where its positions come from.
        QString PhraseCell() const
        {
            return ReportText(Phrase) + (FromCache ? QStringLiteral(" (from today's cache)") : QString());
        }
    };
    struct Engine
    {
        QString Name, MainURL;
        QString ShownURL, ShownName;  // as a report cell
        bool HasResults = false;
        int Found = 0;
        QString ErrorCode;  // the last three-character status line of its sub-tasks
        std::vector<SubTask> SubTasks;
    };

    void collect();
    void collectAddresses();
    void selectResult(TTemplateParser *Parser, TBloc *Bloc, bool Keywords);
    void engineBlock(TTemplateParser *Parser, TBloc *Bloc);
    void pageBlock(TTemplateParser *Parser, TBloc *Bloc);
    void prepareAddressRows();
    // Parses into the archive; answers the report's path, empty when the
    // report could not be made.
    QString build(TTemplateParser &Parser, const QString &Template, const QString &Title, TRepArcMenager &Archive);
    void talk(const QString &Text);
    // The link of a failed row to its error's explanation.
    QString errorLink(const QString &Code) const;

    TRancingThread &T;
    std::vector<Engine> FEngines;
    bool FFailed = false;
    int FEngineCounter = 0;
    // The history, merged with this run as the first report is built. The
    // second report reads it as it was before the run: the items this run
    // added, the positions it changed and the pages its second report has
    // met so far are kept aside (frozen()), instead of a copy of the whole
    // history.
    std::unique_ptr<TInfoStorage> FHistoryStore = std::make_unique<TInfoStorage>();
    std::unique_ptr<TPosHistory> FHistory;
    QSet<const TPageItem *> FAddedNow;
    QHash<const TPageItem *, int> FPositionBefore;
    QSet<const TPageItem *> FSeenBefore;
    // The item of the key as the history held it before the run.
    Known frozen(const QString &Key) const;
    // Before the run changes an item's position.
    void keepBefore(const TPageItem *Item);
    std::map<QString, QString, TAddressLess> FAddresses;  // every address once; value: as first seen
    QStringList FFoundAddresses;  // those some found line holds, in the list's order
    // A row of the second report: a found line of a sub-task, or (Line -1)
    // a page a sub-task that found nothing had at Position before.
    struct RowRef
    {
        int Engine, SubTask, Line, Position;
    };
    QHash<QString, std::vector<RowRef>> FAddressRows;  // lower-cased address -> its rows
    // The DATA7_POS values of the address's section.
    QStringList addressRows(const QString &Address);
    int FAddressIndex = 0;
    QByteArray FJournal;  // the run's detections, as the journal takes them
    double FNow = 0;
};

Known TRankReportBuilder::frozen(const QString &Key) const
{
    const TPageItem *item = FHistory->Find(Key);
    if (!item || FAddedNow.contains(item))
        return {};
    const auto before = FPositionBefore.constFind(item);
    return {true, before == FPositionBefore.cend() ? item->Position : *before, FSeenBefore.contains(item)};
}

void TRankReportBuilder::keepBefore(const TPageItem *Item)
{
    if (!FAddedNow.contains(Item) && !FPositionBefore.contains(Item))
        FPositionBefore.insert(Item, Item->Position);
}

QString TRankReportBuilder::errorLink(const QString &Code) const
{
    return QStringLiteral("<a href=\"%1#p%2\">Error %2</a>").arg(ReportText(T.ErrorPage), Code);
}

void TRankReportBuilder::talk(const QString &Text)
{
    if (T.Host)
        T.Host->Talk(QStringLiteral("Ranking"), T.SiteID, Text, 1, zb::platform::now());
}

void TRankReportBuilder::collect()
{
    FFailed = AnyNotDone(*T.SubTasks);
    std::lock_guard guard(T.SubTasks->Lock);
    for (int e = 0; e < T.SeList->Count(); ++e) {
        TSearchEngineStru *record = T.SeList->Items(e);
        Engine engine;
        engine.Name = record->Name;
        engine.MainURL = record->MainURL;
        engine.ShownURL = ReportText(engine.MainURL);
        engine.ShownName = ReportText(engine.Name);
        record->HasResults = false;
        for (TSubTaskProgress *sub : record->SubTasks) {
            if (!sub)
                continue;
            SubTask s;
            s.Phrase = sub->KeywordPhrase;
            s.Lines = sub->FoundList;
            sub->FoundPrevious.resize(size_t(sub->FoundList.size()), 0);
            s.Previous = &sub->FoundPrevious;
            s.Done = !IsNotDone(sub->State);
            s.FromCache = s.Done && sub->FromCache;
            engine.Found += int(s.Lines.size());
            const QString status = T.StatusLine(sub->Index);
            if (status.size() == 3)
                engine.ErrorCode = status;
            if (!s.Done)
                s.ErrorCode = status.isEmpty() ? QStringLiteral("400") : status;
            engine.SubTasks.push_back(std::move(s));
        }
        FEngines.push_back(std::move(engine));
    }
}

void TRankReportBuilder::collectAddresses()
{
    for (int e = 0; e < int(FEngines.size()); ++e) {
        Engine &engine = FEngines[size_t(e)];
        // An address met before is looked up in place: only a new one is copied.
        const auto note = [this](QStringView address) {
            if (FAddresses.find(address) == FAddresses.end()) {
                const QString kept = address.toString();
                FAddresses.emplace(kept, kept);
            }
        };
        for (const SubTask &s : engine.SubTasks) {
            for (const QString &line : s.Lines) {
                note(addressView(line));
                engine.HasResults = true;
            }
            // The history is still as it was before the run.
            for (const TPageItem *item : FHistory->ItemsOf(engine.Name, s.Phrase)) {
                if (item->Position >= 1 && item->Position <= T.Depth) {
                    note(addressView(item->P_Url));
                    engine.HasResults = true;
                }
            }
        }
        T.SeList->Items(e)->HasResults = engine.HasResults;
    }
    // Only addresses of this run head a section of the second report.
    QSet<QString> found;
    for (const Engine &engine : FEngines)
        for (const SubTask &s : engine.SubTasks)
            for (const QString &line : s.Lines)
                found.insert(addressPart(line).toLower());
    for (const auto &[key, address] : FAddresses)
        if (found.contains(address.toLower()))
            FFoundAddresses << address;
}

void TRankReportBuilder::selectResult(TTemplateParser *Parser, TBloc *, bool Keywords)
{
    const Engine &engine = FEngines[size_t(FEngineCounter)];
    if (QStringList *vars = Parser->GetBlocLocVarList(QStringLiteral("RESULT")))
        *vars = QStringList{QStringLiteral("V_RES=") + QString::number(engine.Found)};
    Parser->SetSelected(QStringLiteral("AL_SERES"), QStringLiteral("RESULT"));
    if (Keywords)
        Parser->SetSelected(QStringLiteral("AL_KWREP01"), QStringLiteral("KW_REP"));
    if (engine.Found == 0 && !engine.HasResults) {
        // An engine whose rows failed lists them with their errors, and one
        // that found nothing lists the phrases it was asked.
        if (Keywords && engine.SubTasks.empty())
            Parser->SetSelected(QStringLiteral("AL_KWREP01"), QStringLiteral("KW_NODATA"));
        if (!engine.ErrorCode.isEmpty()) {
            Parser->SetSelected(QStringLiteral("AL_SERES"), QStringLiteral("SEERR"));
            if (QStringList *vars = Parser->GetBlocLocVarList(QStringLiteral("SEERR")))
                *vars = QStringList{QStringLiteral("V_ERRFILE=") + ReportText(T.ErrorPage) + QStringLiteral("#p")
                                    + engine.ErrorCode};
        }
    }
}

void TRankReportBuilder::engineBlock(TTemplateParser *Parser, TBloc *Bloc)
{
    if (Bloc->Name().compare(QLatin1String("HADER_POS"), Qt::CaseInsensitive) != 0)
        return;
    if (FEngineCounter >= int(FEngines.size()))
        return;
    selectResult(Parser, Bloc, true);
    Engine &engine = FEngines[size_t(FEngineCounter)];
    QStringList values;
    for (SubTask &s : engine.SubTasks) {
        const QString phrase = s.PhraseCell();
        bool first = true;
        const auto row = [&](const QStringList &Cells) {
            values << (first ? phrase : VAR_EMPTY) << Cells;
            first = false;
        };
        if (!s.Lines.isEmpty()) {
            for (qsizetype i = 0; i < s.Lines.size(); ++i) {
                const FoundLine f = splitLine(s.Lines[i]);
                const QString key = HistoryKey(engine.Name, s.Phrase, f.Address);
                TPageItem *item = FHistory->Find(key);
                int &previous = (*s.Previous)[size_t(i)];
                const Change c = compare(known(item), f.Position, previous);
                row({f.Position, f.Page, c.Last, c.Delta, addressCell(f.Address), c.LineColour, c.FigColour});
                // The history takes this run's detection.
                if (!item) {
                    item = FHistory->Add(key);
                    FAddedNow.insert(item);
                }
                if (!item->JustFind) {
                    keepBefore(item);
                    item->P_Url = key;
                    item->Page = f.Page.toInt();
                    item->Position = f.Position.toInt();
                    item->DetectDate = FNow;
                    item->JustFind = true;
                    // The item keeps the detections of its last run; all
                    // runs' detections are in the journal.
                    item->PageInfoItems()->Clear();
                }
                TPageInfoItem *detection = item->PageInfoItems()->Add();
                detection->SeName = engine.Name;
                detection->SeUrl = engine.MainURL;
                detection->KeyWord = s.Phrase;
                detection->Page = f.Page.toInt();
                detection->Position = f.Position.toInt();
                detection->DetectDate = FNow;
                TPosHistory::AddJournalLine(FJournal, *item, *detection);
            }
        } else {
            QSet<QString> seen;
            for (TPageItem *item : FHistory->ItemsOf(engine.Name, s.Phrase)) {
                if (item->Position < 1 || item->Position > T.Depth || seen.contains(item->P_Url.toLower()))
                    continue;
                seen.insert(item->P_Url.toLower());
                // A row that failed says nothing about the page: it keeps
                // its place and its colours, and names its error.
                const bool dropped = s.Done;
                row({dropped ? VAR_NONE : errorLink(s.ErrorCode), VAR_NONE, QString::number(item->Position), V_NOTAV,
                     addressCell(addressPart(item->P_Url)), dropped ? LOWER_LINE : NORM_LINE,
                     dropped ? LOWER_FIG : NORM_FIG});
                if (!FFailed) {
                    keepBefore(item);
                    item->Position = 0;
                }
            }
            // A row that failed found nothing because it could not look:
            // its cell says so and links the error's explanation.
            if (seen.isEmpty())
                row({VAR_NONE, VAR_NONE, V_NOTAV, V_NOTAV, s.Done ? QStringLiteral("VT_NPF") : errorLink(s.ErrorCode),
                     NORM_LINE, NORM_FIG});
        }
    }
    if (QStringList *cycle = Parser->GetBlocCyVarList(QStringLiteral("DATA_POS")))
        *cycle = values;
    ++FEngineCounter;
}

void TRankReportBuilder::prepareAddressRows()
{
    // Which rows of the run each address's section of the second report
    // shows, in engine and sub-task order: one pass over the run instead of
    // one per address. The cells are made as each section is written.
    for (int e = 0; e < int(FEngines.size()); ++e) {
        const Engine &engine = FEngines[size_t(e)];
        for (int t = 0; t < int(engine.SubTasks.size()); ++t) {
            const SubTask &s = engine.SubTasks[size_t(t)];
            if (s.Lines.isEmpty()) {
                for (const QString &address : std::as_const(FFoundAddresses)) {
                    const Known item = frozen(HistoryKey(engine.Name, s.Phrase, address));
                    if (item.Exists && item.Position >= 1 && item.Position <= T.Depth)
                        FAddressRows[address.toLower()].push_back({e, t, -1, item.Position});
                }
                continue;
            }
            for (int i = 0; i < int(s.Lines.size()); ++i)
                FAddressRows[splitLine(s.Lines[i]).Address.toLower()].push_back({e, t, i, 0});
        }
    }
}

QStringList TRankReportBuilder::addressRows(const QString &Address)
{
    QStringList cells;
    const auto rows = FAddressRows.constFind(Address.toLower());
    if (rows == FAddressRows.cend())
        return cells;
    cells.reserve(qsizetype(rows->size()) * 9);
    for (const RowRef &r : *rows) {
        const Engine &engine = FEngines[size_t(r.Engine)];
        const SubTask &s = engine.SubTasks[size_t(r.SubTask)];
        if (r.Line < 0) {
            const bool dropped = s.Done;
            cells << s.PhraseCell() << VAR_NONE << VAR_NONE << QString::number(r.Position) << V_NOTAV << engine.ShownURL
                  << engine.ShownName << (dropped ? LOWER_LINE : NORM_LINE) << (dropped ? LOWER_FIG : NORM_FIG);
            continue;
        }
        const FoundLine f = splitLine(s.Lines[r.Line]);
        const QString key = HistoryKey(engine.Name, s.Phrase, f.Address);
        int &previous = (*s.Previous)[size_t(r.Line)];
        const Change c = compare(frozen(key), f.Position, previous);
        if (const TPageItem *item = FHistory->Find(key); item && !FAddedNow.contains(item))
            FSeenBefore.insert(item);
        cells << s.PhraseCell() << f.Position << f.Page << c.Last << c.Delta << engine.ShownURL << engine.ShownName
              << c.LineColour << c.FigColour;
    }
    return cells;
}

void TRankReportBuilder::pageBlock(TTemplateParser *Parser, TBloc *Bloc)
{
    if (Bloc->Name().compare(QLatin1String("HADER_POS"), Qt::CaseInsensitive) == 0) {
        if (FEngineCounter >= int(FEngines.size()))
            return;
        selectResult(Parser, Bloc, false);
        ++FEngineCounter;
    } else if (Bloc->Name().compare(QLatin1String("DATA_HADER"), Qt::CaseInsensitive) == 0) {
        if (FAddressIndex >= FFoundAddresses.size())
            return;
        if (QStringList *cycle = Parser->GetBlocCyVarList(QStringLiteral("DATA7_POS")))
            *cycle = addressRows(FFoundAddresses[FAddressIndex]);
        ++FAddressIndex;
    }
}

QString TRankReportBuilder::build(TTemplateParser &Parser, const QString &Template, const QString &Title,
                                  TRepArcMenager &Archive)
{
    const QString fileName = Archive.GetNextRepFileName();
    const QString path = T.SiteFolder + fileName;
    Parser.SetTemplFileName(Template);
    Parser.SetOutFileName(path);
    try {
        Parser.ParsTemplate();
    } catch (const std::exception &) {
        talk(QStringLiteral("Could not create the report  \"%1\" !").arg(Title));
        T.Cancel();
        return QString();
    }
    if (T.Cancelled() || T.CheckStopped())
        return QString();
    TReportItem *item = Archive.ReportItems()->Add();
    item->ReportDate = FNow;
    item->ReportFileName = fileName;
    item->ReportTitle = Title;
    item->ProfileName = T.ProfileName;
    item->ProfileDescription = T.ProfileDescription;
    Archive.SaveToDocFile(T.ArchiveFile);
    return path;
}

void TRankReportBuilder::Run()
{
    collect();
    zb::platform::NamedMutex mutex(kReportsConfigMutex);
    mutex.wait(zb::platform::kInfinite);
    struct Release
    {
        zb::platform::NamedMutex &M;
        ~Release() { M.release(); }
    } release{mutex};

    TTemplateParser parser;
    if (!parser.LoadFromFile(T.ReportsConfig))
        throw std::runtime_error(
            QStringLiteral("Reports configuration file '%1' not found !!!").arg(T.ReportsConfig).toStdString());
    TRepArcMenager archive;
    SetArcMProp(&archive, kRankArchiveStream, T.SiteFolder, T.ArchiveFile);

    QStringList &vars = parser.GetVariableList();
    addVar(vars, QStringLiteral("VAR_STOPPLACE"), QString::number(T.Depth));
    for (const QString &warning : T.FillReport(&parser))
        talk(warning);
    addVar(vars, QStringLiteral("V_MU"), ReportText(T.SiteAddress.mid(7)));

    QStringList engines;
    for (const Engine &engine : FEngines)
        engines << ReportText(engine.MainURL) << ReportText(engine.Name);
    *parser.GetBlocCyVarList(QStringLiteral("ELIST")) = engines;
    *parser.GetBlocCyVarList(QStringLiteral("HADER_POS")) = engines;
    parser.GetBlocCyVarList(QStringLiteral("DATA_POS"))->clear();

    // The history as the run read it ahead, when the file is still that one;
    // else read now.
    if (std::unique_ptr<TInfoStorage> read = T.TakePreloadedHistory()) {
        FHistoryStore = std::move(read);
    } else {
        const QString damaged = TPosHistory::Load(*FHistoryStore, T.HistoryFile);
        if (!damaged.isEmpty())
            talk(damaged);
    }
    FHistory = std::make_unique<TPosHistory>(*FHistoryStore);
    collectAddresses();
    // Every engine's section shows, with the phrases it was asked and the
    // errors it met, even when nothing was found anywhere.
    const bool anyRows = std::any_of(FEngines.begin(), FEngines.end(), [](const Engine &e) {
        return e.Found > 0 || e.HasResults || !e.SubTasks.empty();
    });
    parser.SetSelected(QStringLiteral("AL_KWREP"), anyRows ? QStringLiteral("KWREP") : QStringLiteral("KWNODATA"));

    FNow = zb::platform::now();
    FEngineCounter = 0;
    parser.OnNeedData = [this](TTemplateParser *Sender, TBloc *Bloc) { engineBlock(Sender, Bloc); };
    T.FirstReport = build(parser, T.SearchPosTemplate, kBySearchEngineTitle, archive);

    FHistoryStore->UnmarkAllPages();
    TPosHistory::Save(*FHistoryStore, T.HistoryFile, FJournal);
    FJournal = QByteArray();

    FEngineCounter = 0;
    FAddressIndex = 0;
    prepareAddressRows();
    *parser.GetBlocCyVarList(QStringLiteral("DATA_HADER")) = [this] {
        QStringList shown;
        for (const QString &address : FFoundAddresses)
            shown << ReportText(address);
        return shown;
    }();
    // The second report has a section per page found.
    const bool anyResults = std::any_of(FEngines.begin(), FEngines.end(),
                                        [](const Engine &e) { return e.Found > 0 || e.HasResults; });
    parser.SetSelected(QStringLiteral("AL_KWREP"), anyResults ? QStringLiteral("KWREP") : QStringLiteral("KWNODATA"));
    parser.OnNeedData = [this](TTemplateParser *Sender, TBloc *Bloc) { pageBlock(Sender, Bloc); };
    const bool firstMade = !T.FirstReport.isEmpty();
    T.SecondReport = build(parser, T.PageKwTemplate, kByPageAndKeywordTitle, archive);
    if (firstMade && !T.SecondReport.isEmpty() && T.Events)
        T.Events->ReportsReady(T.FirstReport, T.SecondReport);
}

void TRancingThread::BuildReports()
{
    TRankReportBuilder builder(*this);
    builder.Run();
}
