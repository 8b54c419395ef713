/*
 * Runs a page comparison as a set of child jobs and turns their answers into one HTML report. A
 * run splits the keywords, starts link and analysis jobs that write to numbered result slots and
 * status rows, waits on a named event until the pending counters reach zero, and copies the slots
 * to Results. BuildReport then drives the template parser, whose data callback fills table rows
 * and advice phrase by phrase. Slot and row numbers chosen when jobs are created must match those
 * the report handlers compute later. FLock guards the counters that children change during the
 * run.
 */
#include "tools/analysis/engine/CompareJobs.h"

#include "tools/analysis/engine/HtmlAnalyzer.h"
#include "tools/searchengine/RetPage.h"
#include "tools/searchengine/SeData.h"

#include "platform/kernel/Kernel.h"
#include "platform/regex/RegExpr.h"
#include "platform/text/DateTime.h"
#include "shared/Wendrix/ReportFrame.h"
#include "shared/Wendrix/TemplParser.h"
#include "shared/zbcommon/MaxSUtils.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QUrl>
#include <QtCore/QRegularExpression>

#include <atomic>

using zb::wendrix::htmlEscape;

namespace {

// Stands between keywords in the Keywords text. SplitKeywords cuts at this exact five-character
// string, so a keyword cannot contain it.
const QString kSeparator = QStringLiteral("_@@@_");

QString compareNowText()
{
    return zb::platform::formatDateTime(QStringLiteral("c"), zb::platform::now());
}

// A column the table lacks reads as an empty string, so callers cannot tell it from an empty
// value.
QString field(const zb::dataset::DataSet &Table, const char *Name)
{
    const zb::dataset::Field *f = Table.FindField(QString::fromLatin1(Name));
    return f ? f->AsString() : QString();
}

// A missing column reads as 0, which CheckRule then takes as a real limit.
int intField(const zb::dataset::DataSet &Table, const char *Name)
{
    const zb::dataset::Field *f = Table.FindField(QString::fromLatin1(Name));
    return f ? f->AsInteger() : 0;
}

// Hands out the parser's own list, so appending to it changes what the block will print. Callers
// test for null before they use it.
QStringList *cycle(TTemplateParser &Parser, const QString &Bloc)
{
    return Parser.GetBlocCyVarList(Bloc);
}

// Replaces the whole list of a cycle block. A block the parser does not give a list for is skipped
// without a message.
void setCycle(TTemplateParser &Parser, const QString &Bloc, const QStringList &Values)
{
    if (QStringList *values = cycle(Parser, Bloc))
        *values = Values;
}

// Pads the group to two digits, so group 3 gives MESSAGE03. The advice group read from the
// database has to be spelled the same way to find its block.
QString messageName(int Group)
{
    return QStringLiteral("MESSAGE%1").arg(Group, 2, 10, QLatin1Char('0'));
}

// Keeps event names apart when two runs of the same group start within the same time text. It is
// atomic because runs may start on different threads.
std::atomic<int> gEventNumber{0};

} // namespace

// ---- the report definition --------------------------------------------------

void DefineCompareReport(TTemplateParser &Parser)
{
    Parser.SetBlocDic(QStringLiteral("HLT_"));
    Parser.SetVarBlocName(QStringLiteral("VARBLOC"));
    Parser.SetRepStream(QStringLiteral("Parser"));
    // Finds the block by name and adds it only if absent, so the definition can be laid over one
    // already loaded from a file. The type and variables are overwritten either way.
    const auto add = [&](const QString &Name, TBlocType Type, const QStringList &Vars) {
        TBloc *b = Parser.GetBlocsList()->FindBloc(Name);
        if (!b) {
            b = Parser.GetBlocsList()->Add();
            b->SetName(Name);
        }
        b->SetBlocType(Type);
        b->SetLocalVariables(Vars);
        return b;
    };
    // The same find-or-add for a list of alternative blocks. SetSelected later picks one name out
    // of such a list.
    const auto list = [&](const QString &Name, const QStringList &Blocs) {
        TAlterList *l = Parser.GetAlterLists()->FindAlterList(Name);
        if (!l) {
            l = Parser.GetAlterLists()->Add();
            l->SetName(Name);
        }
        l->SetAlterListText(Blocs);
    };
    const QStringList none;
    add(QStringLiteral("EMPTY_BL"), btUnknown, none);
    add(QStringLiteral("LOGO_PRESENT"), btUnknown, none);
    add(QStringLiteral("TIPS_MSG"), btUnknown, none);
    add(QStringLiteral("KEYWRD"), btCycle, {QStringLiteral("%KEYWORD%")});
    // The variable order is a contract with BuildReport, which appends main URL, engine name and
    // keyword for each phrase in this order.
    add(QStringLiteral("HADER"), btCycle,
        {QStringLiteral("%SE_URL%"), QStringLiteral("%SE_NAME%"), QStringLiteral("%KEYWORD%")});
    add(QStringLiteral("COMPAR_SITEERR"), btUnknown, none);
    add(QStringLiteral("ANALSITEERR"), btUnknown, none);
    add(QStringLiteral("EMPTY_MSG"), btUnknown, none);
    add(QStringLiteral("NO_LNK"), btUnknown, none);
    add(QStringLiteral("NOLNK_ERR"), btUnknown, none);
    for (const char *b : {"LIDCOMPARE", "PLCOMPARE", "PAGEANALYSIS", "ROW_TITLE", "ROW_SUBTITLE", "ROW_NORMAL"})
        add(QString::fromLatin1(b), btUnknown, none);
    QStringList data{QStringLiteral("EMPTY_BL")};
    // Builds one table layout per number of compared pages, from 0 to kMaxPlaces, because a row's
    // width is fixed by its block. ParsePlaces caps the places at the same constant, so a layout
    // exists for any count it allows.
    for (int c = 0; c <= kMaxPlaces; ++c) {
        add(QStringLiteral("DATA%1").arg(c), btUnknown, none);
        data << QStringLiteral("DATA%1").arg(c);
        // A row starts with colour, parameter id, and the alignment and value of the user's own
        // page. Each compared page adds two more, so c = 2 gives 4 + 2 * 2 = 8 variables. The
        // handlers must append exactly that many strings per row or the following rows shift.
        QStringList vars{QStringLiteral("%C%"), QStringLiteral("%ID%"), QStringLiteral("%A0%"), QStringLiteral("%V0%")};
        for (int i = 1; i <= c; ++i)
            vars << QStringLiteral("%A%1%").arg(i) << QStringLiteral("%V%1%").arg(i);
        add(QStringLiteral("DADTASECTION%1").arg(c), btCycle, vars);
    }
    // Five advice groups, numbered 1 to 5. ClearAdvice and SelectAdviceBlocks loop over the same
    // range, so a new group has to be added in all three places.
    for (int g = 1; g <= 5; ++g) {
        add(messageName(g), btUnknown, none);
        add(messageName(g) + QStringLiteral("_TEXT"), btCycle, {QStringLiteral("%MSG%")});
        list(QStringLiteral("AL_MESS%1").arg(g, 2, 10, QLatin1Char('0')), {QStringLiteral("EMPTY_BL"), messageName(g)});
    }
    list(QStringLiteral("AL_LOGO_PRESENT"), {QStringLiteral("EMPTY_BL"), QStringLiteral("LOGO_PRESENT")});
    list(QStringLiteral("AL_TIPS_MSG"), {QStringLiteral("EMPTY_BL"), QStringLiteral("TIPS_MSG")});
    // One of these three is chosen by the run: a single page analysis, a comparison with a given
    // address, or a comparison with ranked pages.
    list(QStringLiteral("AL_COMPREPTIT"),
         {QStringLiteral("PAGEANALYSIS"), QStringLiteral("LIDCOMPARE"), QStringLiteral("PLCOMPARE")});
    list(QStringLiteral("AL_HADER"), {QStringLiteral("HADER"), QStringLiteral("COMPAR_SITEERR")});
    list(QStringLiteral("AL_ANALSITEERR"), {QStringLiteral("EMPTY_BL"), QStringLiteral("ANALSITEERR")});
    list(QStringLiteral("AL_DATA"), data);
    list(QStringLiteral("AL_EMPTY_MSG"), {QStringLiteral("EMPTY_BL"), QStringLiteral("EMPTY_MSG")});
    list(QStringLiteral("AL_NO_LNK"), {QStringLiteral("NO_LNK"), QStringLiteral("NOLNK_ERR")});
    list(QStringLiteral("AL_ROW"), {QStringLiteral("ROW_NORMAL"), QStringLiteral("ROW_TITLE"), QStringLiteral("ROW_SUBTITLE")});
}

bool WriteCompareReportsConfig(const QString &Folder)
{
    TTemplateParser parser;
    DefineCompareReport(parser);
    // The root is joined to the file name by plain concatenation below, so it must end with a
    // slash.
    parser.SetRoot(Folder.endsWith(QLatin1Char('/')) ? Folder : Folder + QLatin1Char('/'));
    parser.SaveToDocFile(kReportsConfig);
    // Success needs both an empty error text from the parser and a file that is really there.
    return parser.LastDocError().isEmpty() && QFileInfo::exists(parser.Root() + kReportsConfig);
}

// ---- TCompareTread ----------------------------------------------------------

QVariant TCompareTread::ParseValue(const QString &Text)
{
    // Turns a factor's text into a bool, a whole number, a double or, failing those, the text
    // itself. CheckRule picks its comparison by the type returned here.
    if (Text == QLatin1String("TI2_YES") || Text == QLatin1String("TAG_PRESENT"))
        return true;
    if (Text == QLatin1String("TI2_NO") || Text == QLatin1String("TAG_MISSING"))
        return false;
    QString t = Text;
    // Percent signs are dropped before the number tests, so "45%" is compared as 45.
    t.remove(QLatin1Char('%'));
    static const QRegularExpression integer(QStringLiteral("\\A\\d{0,10}\\z"));
    static const QRegularExpression real(QStringLiteral("\\A\\d{1,10}.?\\d{0,10}\\z"));
    // The pattern also matches an empty string, hence the separate test. Ten digits at most keeps
    // the number well inside a 64-bit integer.
    if (!t.isEmpty() && integer.match(t).hasMatch())
        return t.toLongLong();
    // Accepts one character of any kind between two groups of digits, so "3,5" and "3.5" both give
    // 3.5. A plain run of 11 to 20 digits misses the integer pattern and ends up here as a double.
    if (real.match(t).hasMatch()) {
        QString n = t;
        // Whatever separator stands between the digits is the decimal one.
        for (QChar &c : n) {
            if (!c.isDigit())
                c = QLatin1Char('.');
        }
        bool ok = false;
        const double d = n.toDouble(&ok);
        if (ok)
            return d;
    }
    // The original text is returned, with its percent signs, not the stripped copy.
    return Text;
}

// Short values are centred and long text is set left: 99 characters still centre, 100 do not.
QString TCompareTread::AlignFor(const QString &Value)
{
    return Value.size() < 100 ? QStringLiteral("VAR_AL_CENTER") : QStringLiteral("VAR_AL_LEFT");
}

// Fills KeywordsList and returns its size, from which Execute derives the slot and row numbers.
// Blanks around a keyword are kept, since trimming is used only to test for an empty piece. For
// example, "a_@@@_b_@@@_" gives the two keywords a and b.
int TCompareTread::SplitKeywords()
{
    KeywordsList.clear();
    QString rest = Keywords;
    qsizetype at;
    // An empty or blank piece (the memo's last line ends with a separator,
    // a line of blanks) is no keyword: it is neither analysed nor listed.
    auto blank = [](const QString &Piece) { return Piece.trimmed().isEmpty(); };
    while ((at = rest.indexOf(kSeparator)) >= 0) {
        if (!blank(rest.left(at)))
            KeywordsList << rest.left(at);
        rest = rest.mid(at + kSeparator.size());
    }
    if (!blank(rest) && !KeywordsList.contains(rest))
        KeywordsList << rest;
    return int(KeywordsList.size());
}

// The log is optional; without one the text is dropped.
void TCompareTread::Message(const QString &Text)
{
    if (LogList)
        LogList->Post(Text);
}

// Called by the run itself and, through ChildEnded, when a child job ends, so the counters are
// changed under the lock.
void TCompareTread::Advance(int Step)
{
    int position, maximum;
    {
        // Both numbers are copied out under the lock and the callback is called after it is
        // released. A slow callback, or one that comes back into this object, therefore does not
        // hold FLock.
        std::lock_guard guard(FLock);
        FProgress += Step;
        position = FProgress;
        // One unit is one child job and is worth ten steps, matching the Advance(10) in
        // ChildEnded.
        maximum = 10 * FProgressUnits;
    }
    if (OnProgress)
        OnProgress(position, maximum);
}

// Prepares the state the jobs write to, so it has to run before any job is created and before the
// events are made from EventName. Slots counts result lists, Rows counts status lines; they differ
// when place jobs need status rows of their own.
void TCompareTread::StartRun(int Slots, int Rows)
{
    EventName = QStringLiteral("_PlacesCompareEvent_%1_%2_%3")
                    .arg(GroupID)
                    .arg(compareNowText())
                    .arg(gEventNumber.fetch_add(1));
    // The slots are held by pointer because jobs keep the raw address of their slot, and that
    // address must stay valid as the vector grows.
    FSlots.clear();
    for (int i = 0; i < Slots; ++i)
        FSlots.push_back(std::make_unique<TJobLines>());
    // Only adds rows up to the number needed; rows already there are kept.
    while (StatusLines.Count() < Rows)
        StatusLines.Add();
    FProgressUnits = Slots;
    // A fresh cache for this run, shared by its analysis jobs, so nothing fetched in an earlier
    // run is carried over through it.
    FCache = std::make_shared<TFetchCache>();
    // Adds no progress but reports the new maximum straight away.
    Advance(0);
}

// Counterpart of the count in Submit, called from the job's OnDestroy. PlaceJob must have the same
// value in both, or one counter would never get back to zero and its wait would not end.
void TCompareTread::ChildEnded(bool PlaceJob)
{
    {
        std::lock_guard guard(FLock);
        if (PlaceJob)
            --FPendingPlaceJobs;
        else
            --FPendingJobs;
    }
    // Advance takes FLock itself, so the block above has to release it first.
    Advance(10);
}

// Queues a link count for the address. Note that the status row comes before the slot here, while
// CreateAnalysisJob takes them the other way round.
void TCompareTread::CreateLinkJob(const QString &Address, int StatusRow, int Slot)
{
    // An engine without a link query or a pattern for the total gets its answer at once: the fixed
    // text goes to the slot and no child is counted. The report then shows it like a normal
    // result.
    if (LinkQueryTemplate.isEmpty() || TotalExpression.isEmpty()) {
        FSlots[size_t(Slot)]->Post(kNotSupported);
        return;
    }
    auto job = zb::com::makeObject<TExtLinkThread>();
    CopySettingsTo(*job);
    const QString host = QUrl(Address).host();
    // QUrl finds no host in an address written without a scheme, so the whole text is used as the
    // query in that case.
    job->QueryText = host.isEmpty() ? Address : host;
    job->QueryTemplate = LinkQueryTemplate;
    job->EntryMask = TotalExpression;
    job->EngineName = EngineName;
    Submit(*job, FSlots[size_t(Slot)].get(), StatusRow, false);
}

// Queues the analysis of one page for one phrase, given as an index into KeywordsList. An index
// past the end gives an empty keyword instead of a failure.
void TCompareTread::CreateAnalysisJob(const QString &Address, int Phrase, bool Local, int Slot, int StatusRow)
{
    auto job = zb::com::makeObject<THTMLAnaliseThread>();
    CopySettingsTo(*job);
    job->Title = Address;
    job->Keyword = KeywordsList.value(Phrase);
    job->Local = Local;
    job->CaseSensitive = CaseSensitive;
    job->PartialMatch = PartialMatch;
    job->ShowTitle = ShowTitle;
    job->ShowDescription = ShowDescription;
    job->ShowKeywords = ShowKeywords;
    job->ShowHeaders = ShowHeaders;
    job->OdpFolder = OdpFolder;
    job->OdpFile = OdpFile;
    job->StopWordsFile = StopWordsFile;
    job->MaxLinkedPages = MaxLinkedPages;
    // Jobs for different phrases read the same page, so they are all given the one cache of this
    // run.
    job->Cache = FCache;
    // The callback adds the child's request counts to the run's totals, under the lock because
    // several children may report at once. It holds this object's pointer, so the run must outlive
    // the job.
    job->OnFetched = [this](int ChildGets, int ChildHeads) {
        std::lock_guard guard(FLock);
        Gets += ChildGets;
        Heads += ChildHeads;
    };
    Submit(*job, FSlots[size_t(Slot)].get(), StatusRow, false);
}

// Wiring common to the three kinds of job. The slot stays owned by this object and must not be
// freed while the job can still write to it.
void TCompareTread::Submit(TMaxHTTPThread &Job, TJobLines *Slot, int StatusRow, bool PlaceJob)
{
    Job.ResultList = Slot;
    Job.StatusList = &StatusLines;
    Job.StatusRow = StatusRow;
    Job.Host = Host;
    Job.SiteID = SiteID;
    Job.JobManager = JobManager;
    Job.GroupID = GroupID;
    // Place jobs signal an event of their own, so the run can wait for the found addresses while
    // link and analysis jobs are still working.
    Job.EventName = PlaceJob ? EventName + QStringLiteral("_extract") : EventName;
    // The counter goes down when the job object is destroyed, however the job ended, so a failed
    // child is not waited for forever.
    Job.OnDestroy = [this, PlaceJob](TJobThread *) { ChildEnded(PlaceJob); };
    {
        // Counted before the manager has it: a child that ends at once is not missed.
        std::lock_guard guard(FLock);
        ++(PlaceJob ? FPendingPlaceJobs : FPendingJobs);
    }
    // Comes last, since the manager may start the job at once and its fields must be set by then.
    Job.NotifyManager();
}

// Blocks until the chosen pending counter is zero. True means only that the children have ended;
// callers still ask CheckStopped before using the results.
bool TCompareTread::WaitForChildren(bool Places)
{
    // Opened by name, so Execute must already have created the event and must keep it alive during
    // the wait.
    auto event = zb::platform::Event::open(Places ? EventName + QStringLiteral("_extract") : EventName);
    for (;;) {
        {
            std::lock_guard guard(FLock);
            // The counter decides, not the event, and it is read before the event is looked at.
            // With nothing pending the call returns true even if the event could not be opened.
            if ((Places ? FPendingPlaceJobs : FPendingJobs) <= 0)
                return true;
        }
        // Without the event there is nothing to wait on, so the failure is logged and the whole
        // run is cancelled.
        if (!event) {
            LogLastError(kAnalysisToolName);
            Cancel();
            return false;
        }
        // A set that came before the wait is kept by the event; the bound
        // only guards against a child that ended without a set.
        event->wait(500);
    }
}

// Call this only after the wait has succeeded. Results keeps the numbering of FSlots, so the
// handlers can use the same slot numbers the jobs were given.
void TCompareTread::CollectResults()
{
    Results.assign(FSlots.size(), QStringList());
    for (size_t s = 0; s < FSlots.size(); ++s) {
        for (QString &line : FSlots[s]->Take())
            Results[s] << line;
    }
}

// Compares a value with the limits of the current factor and returns the advice and the block it
// belongs to. Both come back empty when there is nothing to say. It reads the current record of
// cdsParams, so the caller must not have moved it.
void TCompareTread::CheckRule(TdmSeData &Db, const QString &ValueText, QString &Group, QString &Advice)
{
    Group.clear();
    Advice.clear();
    zb::dataset::DataSet &limits = Db.cdsParDescr;
    if (!limits.Active() || limits.RecordCount() == 0)
        return;
    limits.First();
    const zb::dataset::Field *controled = limits.FindField(QStringLiteral("Controled"));
    // Factors not marked as controlled are shown in the table but never produce advice.
    if (!controled || !controled->AsBoolean())
        return;
    const QString id = field(Db.cdsParams, "ParId");
    const QString parent = field(Db.cdsParams, "Parent");
    if (ReportedFactors.contains(id))
        return;
    // Advice on a parent covers its children. Marking the child as reported too passes the silence
    // down: if A is reported, B under A is skipped, and so is C under B, provided the records come
    // in that order.
    if (!parent.isEmpty() && ReportedFactors.contains(parent)) {
        ReportedFactors << id;
        return;
    }
    const QVariant v = ParseValue(ValueText);
    const int min = intField(limits, "MinValue");
    const int max = intField(limits, "MaxValue");
    enum { Above, Below, Within, None } kind = None;
    switch (v.typeId()) {
    case QMetaType::LongLong: {
        const qlonglong n = v.toLongLong();
        // A maximum below the minimum switches the upper limit off. With MinValue 1 and MaxValue
        // 0, a value of 50 is Within and a value of 0 is Below.
        kind = n > max && max >= min ? Above : n < min ? Below : Within;
        break;
    }
    case QMetaType::Double: {
        const double d = v.toDouble();
        // The same three outcomes as for whole numbers, only tested in another order.
        kind = d > max && min <= max ? Above : d >= min ? Within : Below;
        break;
    }
    case QMetaType::Bool:
        // For yes/no factors MinValue states the wanted answer: 0 wants no and 1 wants yes. A
        // mismatch counts as Below, and any other minimum accepts both answers.
        if (v.toBool())
            kind = min == 0 ? Below : Within;
        else
            kind = min == 1 ? Below : Within;
        break;
    // Plain text has no limits to compare with, so it gets no advice.
    default:
        return;
    }
    if (kind == Above) {
        Advice = field(limits, "MessageTextmax");
        Group = field(limits, "MessageID");
    } else if (kind == Below) {
        Advice = field(limits, "MessageTextmin");
        Group = field(limits, "MessageIDmin");
    } else {
        Advice = field(limits, "MessageText");
        Group = field(limits, "MessageIDmax");
    }
    // Only a missed limit is remembered. A value within its limits may still bring a message, but
    // it does not silence the factors below it.
    if (kind != Within)
        ReportedFactors << id;
    // The advice is text ("Put the <TITLE> tag first"): the report shows it
    // as written, never as markup.
    Advice = Advice.trimmed();
    // AddFactorCells puts the result into the block without further escaping, so the page's value
    // and the advice text are escaped here before they are joined.
    if (!Advice.isEmpty())
        Advice = SetParValues(field(limits, "MinValue"), field(limits, "MaxValue"), field(limits, "AverValue"),
                              htmlEscape(ValueText), Advice.toHtmlEscaped());
    // A group without text would make the caller write headings with nothing under them.
    if (Advice.isEmpty())
        Group.clear();
}

// Empties the advice of the previous phrase. Without this the lists would go on growing from one
// phrase to the next.
void TCompareTread::ClearAdvice(TTemplateParser &Parser)
{
    FPendingSubtitle.clear();
    FPendingTitle.clear();
    for (int g = 1; g <= 5; ++g)
        setCycle(Parser, messageName(g) + QStringLiteral("_TEXT"), {});
}

// Writes the headings held back until some advice needs them, so a section without advice leaves
// no bare heading. Subtitle goes before title, and each is cleared once written, so it appears
// only in the first group that gets advice under it.
void TCompareTread::FlushGroupTitles(TTemplateParser &Parser, const QString &Group)
{
    QStringList *values = cycle(Parser, Group + QStringLiteral("_TEXT"));
    if (!values)
        return;
    if (!FPendingSubtitle.isEmpty()) {
        *values << FPendingSubtitle;
        FPendingSubtitle.clear();
        // Numbering starts again after a heading: the caller adds one before printing, so the next
        // advice is number 1.
        FAdviceNumber = 0;
    }
    if (!FPendingTitle.isEmpty()) {
        *values << FPendingTitle;
        FPendingTitle.clear();
        FAdviceNumber = 0;
    }
}

// Must follow the filling of the advice lists, because a group whose list is empty is switched to
// the empty block.
void TCompareTread::SelectAdviceBlocks(TTemplateParser &Parser)
{
    for (int g = 1; g <= 5; ++g) {
        const QStringList *values = cycle(Parser, messageName(g) + QStringLiteral("_TEXT"));
        Parser.SetSelected(QStringLiteral("AL_MESS%1").arg(g, 2, 10, QLatin1Char('0')),
                           values && !values->isEmpty() ? messageName(g) : QStringLiteral("EMPTY_BL"));
    }
}

// Chooses the style of the next table row. The cursor of cdsParams moves in step with the printed
// rows, so the handlers rewind it after filling the table.
void TCompareTread::DataRowStyle(TTemplateParser &Parser, TdmSeData &Db, const QString &Bloc)
{
    if (!Bloc.contains(QLatin1String("DADTASECTION")))
        return;
    // FDataRowSkip counts the rows at the top of the table that have no factor record. They print
    // as normal rows and leave the cursor alone.
    if (FDataRowSkip < 1) {
        const QString type = field(Db.cdsParams, "ParType");
        Parser.SetSelected(QStringLiteral("AL_ROW"), type == QLatin1String("title")      ? QStringLiteral("ROW_TITLE")
                                                     : type == QLatin1String("subtitle") ? QStringLiteral("ROW_SUBTITLE")
                                                                                          : QStringLiteral("ROW_NORMAL"));
        Db.cdsParams.Next();
    } else {
        --FDataRowSkip;
        Parser.SetSelected(QStringLiteral("AL_ROW"), QStringLiteral("ROW_NORMAL"));
    }
}

// Chooses the style of the next advice row. Headings are stored in the list as bare parameter ids,
// so a line that can be found as a ParId is a heading and other lines are advice.
void TCompareTread::AdviceRowStyle(TTemplateParser &Parser, TdmSeData &Db, const QString &Bloc)
{
    if (!Bloc.contains(QLatin1String("MESSAGE")) || !Bloc.contains(QLatin1String("_TEXT")))
        return;
    const QStringList *values = cycle(Parser, Bloc);
    // Each advice block counts its own rows.
    if (FAdviceBloc != Bloc) {
        FAdviceBloc = Bloc;
        FRowCounter = 0;
    }
    const QString line = values ? values->value(FRowCounter) : QString();
    QString row = QStringLiteral("ROW_NORMAL");
    // The length limit saves a database search for long advice texts, which are not ids.
    if (line.size() <= 20 && !line.isEmpty() && Db.cdsParams.Locate(QStringLiteral("ParId"), line)) {
        const QString type = field(Db.cdsParams, "ParType");
        // Headings rank one step higher here than in the table: a subtitle prints as a title, and
        // a par_title as a subtitle.
        row = type == QLatin1String("subtitle") || type == QLatin1String("title") ? QStringLiteral("ROW_TITLE")
            : type == QLatin1String("par_title")                                  ? QStringLiteral("ROW_SUBTITLE")
                                                                                  : QStringLiteral("ROW_NORMAL");
        // Locate has moved the cursor that DataRowStyle walks, so it goes back to the first
        // record.
        Db.cdsParams.First();
    }
    Parser.SetSelected(QStringLiteral("AL_ROW"), row);
    ++FRowCounter;
}

// Links to the entry for this code in the error page; a code of 404 gives the anchor #p404.
QString TCompareTread::ErrorLink(const QString &Code) const
{
    return QStringLiteral("V_HttpErr") + htmlEscape(ErrorPage) + QStringLiteral("#p") + Code + QStringLiteral("V_ErrEnd");
}

// A status line with any text after trimming counts as a failed job, and that text is the code. An
// empty result means no error was recorded.
QString TCompareTread::RowError(int Row) const
{
    const QString code = StatusLines.Text(Row).trimmed();
    return code;
}

// Appends exactly two strings, alignment and value, whether the job failed, found nothing or
// succeeded. The row width depends on that.
void TCompareTread::AddLinkCells(QStringList &Cells, int Slot, int Row, const QString &Blank)
{
    const QString error = RowError(Row);
    if (!error.isEmpty()) {
        Cells << QStringLiteral("VAR_AL_CENTER") << ErrorLink(error);
        return;
    }
    // A link job's answer is read from the first line of its slot; an empty slot gives an empty
    // string and so the Blank text.
    const QString line = Results[size_t(Slot)].value(0).trimmed();
    Cells << AlignFor(line) << (line.isEmpty() ? Blank : htmlEscape(line));
}

// Appends the two strings for the current factor and, if Check is set, adds advice as well. The
// handlers set Check only for the user's own page, so competitors' pages bring no advice.
void TCompareTread::AddFactorCells(TTemplateParser &Parser, TdmSeData &Db, QStringList &Cells, int Slot, int Row,
                                   bool Check)
{
    const QString error = RowError(Row);
    if (!error.isEmpty()) {
        Cells << QStringLiteral("VAR_AL_CENTER") << ErrorLink(error);
        return;
    }
    const QString id = field(Db.cdsParams, "ParId");
    const QString value = FactorValue(Results[size_t(Slot)], id);
    // A value that was not found shows the placeholder and is not checked against the limits.
    if (value.trimmed().isEmpty()) {
        Cells << AlignFor(value) << kNothing;
        return;
    }
    // A page's text is shown as text; the break hints put in it are markup.
    Cells << AlignFor(value)
          << (zb::analysis::BreakHintedLine(id) ? zb::wendrix::htmlEscapeHinted(value) : htmlEscape(value));
    if (!Check)
        return;
    QString group, advice;
    CheckRule(Db, value, group, advice);
    if (group.isEmpty() || advice.isEmpty())
        return;
    // Headings go in before the advice, and this call may also reset the number used below.
    FlushGroupTitles(Parser, group);
    if (QStringList *values = cycle(Parser, group + QStringLiteral("_TEXT"))) {
        ++FAdviceNumber;
        *values << QString::number(FAdviceNumber) + QStringLiteral(". ") + advice;
    }
}

QString TCompareTread::LinkCell(const QString &Address) const
{
    const QString shown = LocalPage && Address == Page ? Address : Address.mid(7);
    return QStringLiteral("VAR_RESLNK_BEGIN") + htmlEscape(Address) + QStringLiteral("VAR_RESLNK_SEP")
         + LongUrlFormater(htmlEscape(shown)) + QStringLiteral("VAR_RESLNK_END");
}

QString TCompareTread::BuildReport(const std::function<void(TTemplateParser &)> &Choose,
                                   const std::function<void(TTemplateParser &, TdmSeData &, TBloc &)> &Handler,
                                   const QString &Title)
{
    // The message log gets the fixed text; the progress box also the reason.
    const auto fail = [this](const QString &Text, const QString &Reason = QString()) {
        // The host is optional, as the log is.
        if (Host)
            Host->Talk(kAnalysisToolName, SiteID, Text, 1, zb::platform::now());
        Message(Reason.isEmpty() ? Text : Text + QStringLiteral(" ") + Reason);
    };
    TdmSeData db;
    try {
        // The core folder serves when no database folder was set.
        db.OpenDatabase(DatabaseFolder.isEmpty() ? CorePath : DatabaseFolder, true);
    } catch (const std::exception &) {
        fail(QStringLiteral("Could not open search engine database!"));
        Cancel();
        return {};
    }
    // Only the place comparison has a PlacesList, hence the cast. This must come before any walk
    // over cdsParams, so that row filling and DataRowStyle see the same records.
    if (auto *places = dynamic_cast<TPlaceCompareThrad *>(this); places && LocalPage && places->PlacesList.isEmpty())
        db.HideAdditionalFactors();
    db.cdsSearchEngine.Locate(QStringLiteral("SENAME"), EngineName);

    // Held until the function returns, because the file name is chosen here but entered in the
    // archive only at the end. Another run in between could otherwise be given the same name.
    zb::platform::NamedMutex mutex(kReportsMutex);
    mutex.wait();
    // Releases the mutex on each way out, including early returns and exceptions. It is declared
    // after the mutex and so is destroyed before it.
    struct Release
    {
        zb::platform::NamedMutex &m;
        ~Release() { m.release(); }
    } release{mutex};

    // Without a Filer the name stays empty and the test below ends the call, so the later
    // AddReport can use Filer without checking it again.
    const QString next = Filer ? Filer->NextReportFile(ReportFolder, kAnalysisArchiveStream, ArchiveName) : QString();
    TTemplateParser parser;
    if (next.isEmpty() || !QFileInfo::exists(ReportsConfig) || !parser.LoadFromFile(ReportsConfig)) {
        fail(QStringLiteral("Could not create the report!"),
             next.isEmpty() ? QStringLiteral("(no report file in %1)").arg(ReportFolder)
                            : QStringLiteral("(%1: %2)").arg(ReportsConfig, parser.LastDocError()));
        Cancel();
        return {};
    }
    // A definition from an older installation may lack blocks of this report.
    DefineCompareReport(parser);
    parser.SetTemplFileName(TemplateFile);
    const QString out = QDir(ReportFolder).filePath(next);
    parser.SetOutFileName(out);
    for (const QString &warning : FillReport(&parser))
        Message(warning);
    parser.SetSelected(QStringLiteral("AL_TIPS_MSG"), QStringLiteral("EMPTY_BL"));
    // The choices of the particular run come after the definition is complete, since they select
    // among its blocks.
    Choose(parser);
    QStringList keywords, headers;
    // One entry per keyword for KEYWRD and three per keyword for HADER, so the header block
    // repeats once for each phrase.
    for (const QString &k : KeywordsList) {
        keywords << htmlEscape(k);
        headers << htmlEscape(EngineMainURL) << htmlEscape(EngineName) << htmlEscape(k);
    }
    setCycle(parser, QStringLiteral("KEYWRD"), keywords);
    setCycle(parser, QStringLiteral("HADER"), headers);
    // The handler finds the phrase being printed by this counter and raises it after each header,
    // so it has to start at zero for the parse.
    FPhraseCounter = 0;
    // The callback refers to locals of this function, so it may be called only while the parse
    // below is running.
    parser.OnNeedData = [&](TTemplateParser *, TBloc *Bloc) {
        if (Bloc)
            Handler(parser, db, *Bloc);
    };
    try {
        parser.ParsTemplate();
    } catch (const std::exception &e) {
        fail(QStringLiteral("Could not create the report!"), QStringLiteral("(%1)").arg(QString::fromLocal8Bit(e.what())));
        Cancel();
        return {};
    }
    // A stopped run leaves before an archive entry is made for it.
    if (CheckStopped())
        return {};
    TReportEntry entry;
    entry.Date = zb::platform::now();
    entry.FileName = next;
    entry.Title = Title;
    entry.ProfileName = ProfileName;
    entry.ProfileDescription = ProfileDescription;
    entry.PageUrl = Page;
    entry.KeyWords = KeywordsList.join(QStringLiteral(", "));
    if (!Filer->AddReport(ReportFolder, kAnalysisArchiveStream, ArchiveName, entry)) {
        fail(QStringLiteral("Could not create the report!"), QStringLiteral("(the archive %1 was not saved)").arg(ArchiveName));
        Cancel();
        return {};
    }
    // Set only when the report is both written and archived, so an earlier failure leaves these
    // fields as they were.
    FReportMade = true;
    ReportFile = out;
    return out;
}

// ---- TLidCompareThread ------------------------------------------------------

void TLidCompareThread::Execute()
{
    // Slots and status rows share one numbering here: 0 and 1 hold the links of the page and the
    // competitor, then phrase k takes 2k + 2 for the page and 2k + 3 for the competitor. Two
    // keywords need 2 * 2 + 2 = 6, and the second phrase uses 4 and 5.
    const int n = SplitKeywords();
    Message(QStringLiteral("The task started on %1 (compare - %2 to - %3 by keyword(s) - %4)")
                .arg(compareNowText(), Page, CompetitorAddress, KeywordsList.join(QStringLiteral(", "))));
    StartRun(2 * n + 2, 2 * n + 2);
    // Created after StartRun, which makes the name, and before the wait that opens it. It lives
    // until Execute returns.
    zb::platform::Event event(EventName, false, false);
    if (!LocalPage)
        CreateLinkJob(Page, 0, 0);
    else
        FSlots[0]->Post(kNothing);
    CreateLinkJob(CompetitorAddress, 1, 1);
    for (int k = 0; k < n; ++k) {
        CreateAnalysisJob(Page, k, LocalPage, 2 * k + 2, 2 * k + 2);
        CreateAnalysisJob(CompetitorAddress, k, false, 2 * k + 3, 2 * k + 3);
    }
    if (WaitForChildren(false) && !CheckStopped()) {
        CollectResults();
        const auto choose = [&](TTemplateParser &Parser) {
            const QString pageError = RowError(2), compError = RowError(3);
            // Rows 2 and 3 are the two pages analysed for the first phrase. Only when both failed
            // does an error block replace the table; if one failed, its cells carry the error
            // links and the other column is still shown.
            if (!pageError.isEmpty() && !compError.isEmpty()) {
                Parser.SetSelected(QStringLiteral("AL_HADER"), QStringLiteral("COMPAR_SITEERR"));
                if (QStringList *vars = Parser.GetBlocLocVarList(QStringLiteral("COMPAR_SITEERR")))
                    *vars = {QStringLiteral("VAR_RES_ERR=") + htmlEscape(ErrorPage) + QStringLiteral("#p") + pageError,
                             QStringLiteral("VAR_COMP_URL=") + htmlEscape(CompetitorAddress.mid(7)),
                             QStringLiteral("VAR_COMP_ERR=") + htmlEscape(ErrorPage) + QStringLiteral("#p") + compError};
            } else {
                Parser.SetSelected(QStringLiteral("AL_HADER"), QStringLiteral("HADER"));
            }
            Parser.SetSelected(QStringLiteral("AL_EMPTY_MSG"), QStringLiteral("EMPTY_BL"));
            Parser.SetSelected(QStringLiteral("AL_COMPREPTIT"), QStringLiteral("LIDCOMPARE"));
            // One competitor always means the layout with one compared page.
            Parser.SetSelected(QStringLiteral("AL_DATA"), QStringLiteral("DATA1"));
        };
        const auto handler = [&](TTemplateParser &Parser, TdmSeData &Db, TBloc &Bloc) {
            const QString name = Bloc.Name();
            // A header request marks the start of a phrase, and everything its table and advice
            // blocks will print is prepared at that moment.
            if (name.compare(QLatin1String("HADER"), Qt::CaseInsensitive) == 0) {
                const int k = FPhraseCounter;
                FAdviceNumber = 0;
                FRowCounter = 0;
                FAdviceBloc.clear();
                // The header row keeps the current style; factor rows follow.
                FDataRowSkip = 1;
                ClearAdvice(Parser);
                QStringList rows{QStringLiteral("VAR_PAR_COLOR"), QStringLiteral("TIT_PARAM"),
                                 QStringLiteral("VAR_AL_CENTER"), LinkCell(Page),
                                 QStringLiteral("VAR_AL_CENTER"), LinkCell(CompetitorAddress)};
                for (Db.cdsParams.First(); !Db.cdsParams.Eof(); Db.cdsParams.Next()) {
                    const QString id = field(Db.cdsParams, "ParId");
                    const QString type = field(Db.cdsParams, "ParType");
                    // This row belongs to the addresses and not to a phrase, so slots 0 and 1 are
                    // read again for each phrase. It skips the limit check and never gives advice.
                    if (id == QLatin1String("ADDP_LINLPOP")) {
                        rows << QStringLiteral("VAR_PAR_COLOR") << id;
                        if (LocalPage)
                            rows << QStringLiteral("VAR_AL_CENTER") << kNothing;
                        else
                            AddLinkCells(rows, 0, 0, QStringLiteral("-"));
                        AddLinkCells(rows, 1, 1, QStringLiteral("-"));
                        continue;
                    }
                    // A new section drops a held title of the previous one, which would otherwise
                    // appear under the wrong subtitle.
                    if (type == QLatin1String("subtitle")) {
                        FPendingSubtitle = id;
                        FPendingTitle.clear();
                    }
                    if (type == QLatin1String("par_title"))
                        FPendingTitle = id;
                    rows << (type == QLatin1String("par_title") ? QStringLiteral("VAR_TITLE_COLOR")
                                                               : QStringLiteral("VAR_PAR_COLOR"))
                         << id;
                    AddFactorCells(Parser, Db, rows, 2 * k + 2, 2 * k + 2, true);
                    AddFactorCells(Parser, Db, rows, 2 * k + 3, 2 * k + 3, false);
                }
                setCycle(Parser, QStringLiteral("DADTASECTION1"), rows);
                // The loop left the cursor at the end, and DataRowStyle needs it on the first
                // record when the rows are printed.
                Db.cdsParams.First();
                // Lets the next phrase report the same factors again.
                ReportedFactors.clear();
                SelectAdviceBlocks(Parser);
                ++FPhraseCounter;
            }
            // Called for whatever block asks for data; each of the two acts only on its own kind
            // of block name.
            AdviceRowStyle(Parser, Db, name);
            DataRowStyle(Parser, Db, name);
        };
        // A report that could not be made is reported, never announced.
        const QString file = BuildReport(choose, handler,
                                         QStringLiteral("Compare to your competition URL %1.").arg(CompetitorAddress));
        if (!file.isEmpty() && OnReportReady)
            OnReportReady(file);
    }
    Message((Cancelled() ? QStringLiteral("Successful task termination on ")
                         : QStringLiteral("The task successfully finished on "))
            + compareNowText());
}

// ---- TPlaceCompareThrad -----------------------------------------------------

int TPlaceCompareThrad::ParsePlaces()
{
    // Returns how many places will be compared. Zero, duplicate and surplus numbers are left out,
    // so a formatted text of "1,3,3,0,5" keeps 1, 3 and 5 if the cap allows three.
    PlacesList.clear();
    if (Places.trimmed().isEmpty())
        return 0;
    TRancAnaliser reader;
    reader.ParsePositions(Places);
    QString text = reader.FormatPositions();
    for (const QString &p : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        if (p.toInt() > 0 && !PlacesList.contains(p) && PlacesList.size() < kMaxPlaces)
            PlacesList << p;
    }
    return int(PlacesList.size());
}

// Counts the addresses over all phrases; an address found for two phrases counts twice, as it is
// also analysed twice.
int TPlaceCompareThrad::TotalFound() const
{
    int total = 0;
    for (const QStringList &l : PlaceAddresses)
        total += int(l.size());
    return total;
}

// Asks the engine which pages stand at the wanted places for one phrase. The answer goes to
// FPlaceLists and not to a result slot, and the status row is the phrase number itself.
void TPlaceCompareThrad::CreatePlaceJob(int Phrase)
{
    auto job = zb::com::makeObject<TLiksForPlTread>();
    CopySettingsTo(*job);
    job->QueryText = KeywordsList.value(Phrase);
    job->QueryTemplate = SearchURL;
    job->EntryMask = SearchMask;
    job->TotalExpression = QString();
    job->EngineName = EngineName;
    job->Places = PlacesList.join(QLatin1Char(','));
    Submit(*job, FPlaceLists[size_t(Phrase)].get(), Phrase, true);
}

void TPlaceCompareThrad::Execute()
{
    // Slot 0 holds the page's links and slots 1 to n its analysis for each phrase. The found page
    // number j, counted over all phrases, then takes n + 2j + 1 for links and n + 2j + 2 for
    // analysis. A status row is the slot plus n, because rows 0 to n - 1 belong to the place jobs.
    const int n = SplitKeywords();
    Message(QStringLiteral("The task started on %1 (compare URL - %2 to pages ranked  %3 on the search engine '%4' "
                           "by keywords - %5)")
                .arg(compareNowText(), Page, Places, EngineName, KeywordsList.join(QStringLiteral(", "))));
    const int p = ParsePlaces();
    PlaceAddresses.assign(size_t(n), QStringList());
    FPlaceLists.clear();
    for (int k = 0; k < n; ++k)
        FPlaceLists.push_back(std::make_unique<TJobLines>());
    // Sized for every place being found. With two phrases and three places that is 16 slots and 18
    // rows, while the last slot used is at most 2 + 2 * 6 = 14.
    StartRun(2 * n * (p + 1), n + 2 * n * (p + 1));
    // Replaces the value set by StartRun, which does not count the n place jobs. No child is
    // running yet, so no lock is taken.
    FProgressUnits = 2 * n * (p + 1) + n;
    zb::platform::Event event(EventName, false, false);
    zb::platform::Event extract(EventName + QStringLiteral("_extract"), false, false);
    if (p > 0) {
        for (int k = 0; k < n; ++k)
            CreatePlaceJob(k);
    }
    // The page's own jobs do not depend on the places found, so they start before the wait and run
    // beside the search.
    if (!LocalPage)
        CreateLinkJob(Page, n, 0);
    else
        FSlots[0]->Post(kNothing);
    for (int k = 0; k < n; ++k)
        CreateAnalysisJob(Page, k, LocalPage, k + 1, n + k + 1);
    if (p > 0 && WaitForChildren(true)) {
        for (int k = 0; k < n; ++k) {
            for (QString &address : FPlaceLists[size_t(k)]->Take()) {
                // Keeps at most p addresses per phrase, whatever the job returned, so the slots
                // reserved above and the table layouts suffice.
                if (PlaceAddresses[size_t(k)].size() < p)
                    PlaceAddresses[size_t(k)] << address;
            }
        }
        if (!CheckStopped() && TotalFound() > 0) {
            // Runs on across the phrases without a reset. The report handler works out the same
            // numbers from the sizes of the earlier lists, so the two loops must keep the same
            // order.
            int j = 0;
            for (int k = 0; k < n; ++k) {
                for (const QString &address : PlaceAddresses[size_t(k)]) {
                    CreateLinkJob(address, 2 * n + 2 * j + 1, n + 2 * j + 1);
                    CreateAnalysisJob(address, k, false, n + 2 * j + 2, 2 * n + 2 * j + 2);
                    ++j;
                }
            }
            {
                std::lock_guard guard(FLock);
                // The real number of jobs is now known: n searches, n analyses and one link count
                // for the page, plus two for each found address. Two phrases with six addresses
                // give 17. Children are already running, so the lock is needed.
                FProgressUnits = 2 * n + 2 * j + 1;
            }
            Advance(0);
        }
    }
    if (WaitForChildren(false) && !CheckStopped()) {
        CollectResults();
        // Explains a phrase without compared pages: either the search failed, with a link to its
        // error, or it found nothing. With no places asked for, the message is left out
        // altogether.
        const auto emptyBlocks = [&](TTemplateParser &Parser, int Row, int Phrase) {
            Parser.SetSelected(QStringLiteral("AL_EMPTY_MSG"),
                               PlacesList.isEmpty() ? QStringLiteral("EMPTY_BL") : QStringLiteral("EMPTY_MSG"));
            const QString error = RowError(Row);
            if (!error.isEmpty()) {
                Parser.SetSelected(QStringLiteral("AL_NO_LNK"), QStringLiteral("NOLNK_ERR"));
                if (QStringList *vars = Parser.GetBlocLocVarList(QStringLiteral("NOLNK_ERR")))
                    *vars = {QStringLiteral("V_ERRFILE=") + htmlEscape(ErrorPage) + QStringLiteral("#p")
                             + RowError(Phrase)};
            } else {
                Parser.SetSelected(QStringLiteral("AL_NO_LNK"), QStringLiteral("NO_LNK"));
            }
        };
        const auto choose = [&](TTemplateParser &Parser) {
            if (PlacesList.isEmpty()) {
                Parser.SetSelected(QStringLiteral("AL_COMPREPTIT"), QStringLiteral("PAGEANALYSIS"));
                Parser.SetSelected(QStringLiteral("AL_EMPTY_MSG"), QStringLiteral("EMPTY_BL"));
            } else {
                Parser.SetSelected(QStringLiteral("AL_COMPREPTIT"), QStringLiteral("PLCOMPARE"));
            }
            Parser.SetSelected(QStringLiteral("AL_HADER"), QStringLiteral("HADER"));
        };
        const auto handler = [&](TTemplateParser &Parser, TdmSeData &Db, TBloc &Bloc) {
            const QString name = Bloc.Name();
            // The counter is also an index into PlaceAddresses, so a header request beyond the
            // last phrase is ignored.
            if (name.compare(QLatin1String("HADER"), Qt::CaseInsensitive) == 0 && FPhraseCounter < n) {
                const int k = FPhraseCounter;
                FAdviceNumber = 0;
                FRowCounter = 0;
                FAdviceBloc.clear();
                FDataRowSkip = 1;
                ClearAdvice(Parser);
                const QStringList &addresses = PlaceAddresses[size_t(k)];
                // May be smaller than the number of places asked for, and may differ between
                // phrases, so the layout is chosen anew for each phrase.
                const int c = int(addresses.size());
                int earlier = 0;
                for (int e = 0; e < k; ++e)
                    earlier += int(PlaceAddresses[size_t(e)].size());
                // First slot of this phrase's found pages. With n = 2 and three pages found for
                // the first phrase, the second starts at 2 + 1 + 2 * 3 = 9, the slot its first
                // link job was given for j = 3.
                const int base = n + 1 + 2 * earlier;
                // The phrase's own page analysis tells why nothing could be compared.
                const int pageRow = n + k + 1;
                if (c == 0 && !RowError(pageRow).isEmpty()) {
                    Parser.SetSelected(QStringLiteral("AL_ANALSITEERR"), QStringLiteral("ANALSITEERR"));
                    if (QStringList *vars = Parser.GetBlocLocVarList(QStringLiteral("ANALSITEERR")))
                        *vars = {QStringLiteral("V_ERRFILE=") + htmlEscape(ErrorPage) + QStringLiteral("#p")
                                 + RowError(pageRow)};
                    Parser.SetSelected(QStringLiteral("AL_DATA"), QStringLiteral("EMPTY_BL"));
                    emptyBlocks(Parser, k, k);
                    // The phrase is finished although it has no table; without this step the next
                    // header would print the same phrase again.
                    ++FPhraseCounter;
                    SelectAdviceBlocks(Parser);
                } else {
                    Parser.SetSelected(QStringLiteral("AL_ANALSITEERR"), QStringLiteral("EMPTY_BL"));
                    Parser.SetSelected(QStringLiteral("AL_DATA"), QStringLiteral("DATA%1").arg(c));
                    // Selections stay from the previous phrase, so the empty message has to be
                    // switched off as well as on.
                    if (c > 0)
                        Parser.SetSelected(QStringLiteral("AL_EMPTY_MSG"), QStringLiteral("EMPTY_BL"));
                    else
                        emptyBlocks(Parser, k, k);
                    QStringList rows{QStringLiteral("VAR_PAR_COLOR"), QStringLiteral("TIT_PARAM"),
                                     QStringLiteral("VAR_AL_CENTER"), LinkCell(Page)};
                    for (const QString &a : addresses)
                        rows << QStringLiteral("VAR_AL_CENTER") << LinkCell(a);
                    if (c > 0) {
                        rows << QStringLiteral("VAR_PAR_COLOR") << QStringLiteral("GEN_RANK")
                             << QStringLiteral("VAR_AL_CENTER") << kNothing;
                        for (int i = 0; i < c; ++i)
                            rows << QStringLiteral("VAR_AL_CENTER") << PlacesList.value(i);
                        // The rank row is a second row without a factor record, so the styles must
                        // start one row later to stay with their factors.
                        ++FDataRowSkip;
                    }
                    for (Db.cdsParams.First(); !Db.cdsParams.Eof(); Db.cdsParams.Next()) {
                        const QString id = field(Db.cdsParams, "ParId");
                        const QString type = field(Db.cdsParams, "ParType");
                        if (id == QLatin1String("ADDP_LINLPOP")) {
                            // A local page alone (no place found) has no link row.
                            if (c == 0 && LocalPage)
                                continue;
                            rows << QStringLiteral("VAR_PAR_COLOR") << id;
                            if (LocalPage)
                                rows << QStringLiteral("VAR_AL_CENTER") << kNothing;
                            else
                                AddLinkCells(rows, 0, n, kNothing);
                            // Link results sit at every second slot from base; the status row is
                            // again the slot plus n.
                            for (int i = 0; i < c; ++i)
                                AddLinkCells(rows, base + 2 * i, base + 2 * i + n, kNothing);
                            continue;
                        }
                        if (type == QLatin1String("subtitle")) {
                            FPendingSubtitle = id;
                            FPendingTitle.clear();
                        }
                        if (type == QLatin1String("par_title"))
                            FPendingTitle = id;
                        rows << (type == QLatin1String("par_title") ? QStringLiteral("VAR_TITLE_COLOR")
                                                                   : QStringLiteral("VAR_PAR_COLOR"))
                             << id;
                        AddFactorCells(Parser, Db, rows, k + 1, n + k + 1, true);
                        // The analysis slot follows directly after the link slot of the same
                        // address, hence the extra 1.
                        for (int i = 0; i < c; ++i)
                            AddFactorCells(Parser, Db, rows, base + 2 * i + 1, base + 2 * i + 1 + n, false);
                    }
                    // The row list must go to the section of the same width as the DATA block
                    // selected above.
                    setCycle(Parser, QStringLiteral("DADTASECTION%1").arg(c), rows);
                    Db.cdsParams.First();
                    ReportedFactors.clear();
                    SelectAdviceBlocks(Parser);
                    ++FPhraseCounter;
                }
            }
            AdviceRowStyle(Parser, Db, name);
            DataRowStyle(Parser, Db, name);
        };
        const QString title = PlacesList.isEmpty() ? QStringLiteral("Web page analysis.")
                                                   : QStringLiteral("Compare to pages ranked %1.").arg(Places);
        const QString file = BuildReport(choose, handler, title);
        // A report finished just as the run was cancelled is kept in the archive but not
        // announced.
        if (!file.isEmpty() && !Cancelled() && OnReportReady)
            OnReportReady(file);
    }
    Message((Cancelled() ? QStringLiteral("Successful task termination on ")
                         : QStringLiteral("The task successfully finished on "))
            + compareNowText());
}
