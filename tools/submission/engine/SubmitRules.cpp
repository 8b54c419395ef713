/*
 * Turns the stored site rules, the engines' defaults and the submission history into the decision
 * of what goes where. Rule lookups take the ini value first and the engine's nine numbers
 * otherwise; ConsideredPages filters pages by them, MaySubmitPage and DailyAllowance ask the
 * history, and EnginePlan joins the three into the addresses ScheduleRun turns into jobs.
 * EngineRow takes its ready count from the same EnginePlan. SiteUrl must be set before any rule or
 * page lookup, as it is part of the ini section and of every page address.
 */
#include "tools/submission/engine/SubmitRules.h"

#include "platform/text/DateTime.h"
#include "platform/text/Format.h"

QString SiteKey(const QString &Text)
{
    QString key;
    key.reserve(Text.size());
    for (const QChar c : Text)
        if (c.unicode() >= '!' && c != QLatin1Char('.') && c != QLatin1Char('/') && c != QLatin1Char(':')
            && c != QLatin1Char('\\') && c != QLatin1Char('~'))
            key.append(c);
    return key;
}

namespace {

TRegRules parseRules(const QString &Text)
{
    TRegRules rules{};
    const QStringList items = Text.split(QLatin1Char(','));
    // Empty text splits into one item and so gives zeros. With zeros and nothing stored,
    // "Onlymain" and "CanResubmit" default to true, but the daily maximum is 0, so nothing is
    // planned.
    if (items.size() != 9)
        return rules;
    for (int i = 0; i < 9; ++i)
        rules[size_t(i)] = qint16(zb::platform::strToInt(items.at(i).trimmed()));
    return rules;
}

} // namespace

TRegRules ParseRegRulesText(const QString &Text) { return parseRules(Text); }

// The manual test comes first, so a manual engine with a group name is not Fed. An index out of
// range reads as empty fields and would come out as Major; callers check for -1 before asking.
TEngineKind EngineKind(const TCliDatabase &Engines, int Index)
{
    if (Engines.EngineField(Index, kSubRegMask).toString().startsWith(QLatin1String("tmManual")))
        return TEngineKind::Manual;
    return Engines.EngineField(Index, kSubGrName).toString().isEmpty() ? TEngineKind::Major : TEngineKind::Fed;
}

// With A checked, feeding three engines, and B checked, feeding none, SelEngines is 2 and SelTotal
// is 3 + 1 = 4.
TSelectionCounters SelectionCounters(const TCliDatabase &Engines, const QStringList &Checked)
{
    TSelectionCounters c;
    for (const QString &name : Checked) {
        const int index = Engines.IndexOf(name);
        if (index < 0 || EngineKind(Engines, index) != TEngineKind::Major)
            continue;
        int fed = 0;
        for (int i = 0; i < Engines.Count(); ++i)
            if (Engines.EngineField(i, kSubGrName).toString() == name && EngineKind(Engines, i) == TEngineKind::Fed)
                ++fed;
        ++c.SelEngines;
        c.SelTotal += fed > 0 ? fed : 1;
    }
    return c;
}

namespace {

// Dates of 2 and below are no submissions (an empty record's 0).
QString dateText(TDateTime Date)
{
    return Date > 2 ? zb::platform::formatDateTime(QStringLiteral("dd/mm/yyyy hh:nn"), Date) : QStringLiteral("--");
}

} // namespace

QStringList EngineRowTexts(const TEngineRow &Row)
{
    // Without a date LastResult is only its initial false, so the result shows "--" and not a
    // failure.
    const bool dated = Row.LastDate > 2;
    return {dateText(Row.LastDate),
            !dated ? QStringLiteral("--") : Row.LastResult ? QStringLiteral("Ok") : QStringLiteral("Failed. Click to see report"),
            QString::number(Row.Pages), QString::number(Row.Pending), QString::number(Row.Ready)};
}

QStringList PageRowTexts(const TStatistic &Record)
{
    return {dateText(Record.ADate), Record.ADate <= 2 ? QStringLiteral("--")
                                    : Record.Result   ? QStringLiteral("Ok")
                                                      : QStringLiteral("Error")};
}

QString OverrideQuestion(TRuleValue Kind, const QString &Engine, int NewValue, int Recommended, int OldValue)
{
    // The value must be worse than both others. With 5 pages recommended and 10 stored, 8 asks
    // nothing and 12 asks; with 30 days recommended and 10 stored, 20 asks nothing and 5 asks.
    const bool breaks = Kind == TRuleValue::PagesPerDay ? NewValue > Recommended && NewValue > OldValue
                                                        : NewValue < Recommended && NewValue < OldValue;
    if (!breaks)
        return QString();
    return QStringLiteral("You are breaking submission rules for %1 search engine! Override search engine defaults may "
                          "get your site banned. Proceed anyway ?")
        .arg(Engine);
}

bool IsDemoProject(const QString &Stat) { return Stat.trimmed() == QLatin1String("4"); }

// The three stores are held by reference and must outlive this object.
TSubmitRules::TSubmitRules(const TCliDatabase &Engines, TRegisterIni &Ini, TSubmitHistory &History)
    : Now([] { return zb::platform::now(); }), FEngines(Engines), FIni(Ini), FHistory(History)
{
}

TRegRules TSubmitRules::ParseRegRules(const QString &Engine) const
{
    // An unknown engine gives index -1, which EngineField answers with an empty value, hence the
    // zeros.
    return parseRules(FEngines.EngineField(FEngines.IndexOf(Engine), kSubRegRules).toString());
}

// The default depends on the key: "Onlymain" is on when the engine takes fewer than 2 pages a day,
// "CanResubmit" when its days are not negative, a page path is on until unticked, and other keys
// are off. The engine's numbers are parsed even if the ini holds a value, so a bad item raises
// here either way.
bool TSubmitRules::ReadRule(const QString &Engine, const QString &Key) const
{
    bool def = false;
    if (Key == kRuleOnlyMain)
        def = ParseRegRules(Engine)[0] < 2;
    else if (Key == kRuleCanResubmit)
        def = ParseRegRules(Engine)[2] >= 0;
    else if (Key.startsWith(QLatin1Char('/')))
        def = true;
    return FIni.ReadBool(RuleSection(Engine), Key, def);
}

void TSubmitRules::WriteRule(const QString &Engine, const QString &Key, bool Value)
{
    FIni.WriteBool(RuleSection(Engine), Key, Value);
}

int TSubmitRules::MaxVal(const QString &Engine) const
{
    // Presence is tested apart from the value, so a stored 0 counts as a choice and does not fall
    // back to the recommendation.
    const std::optional<QString> v = FIni.ReadValue(RuleSection(Engine), kRuleMaxVal);
    return v ? FIni.ReadInteger(RuleSection(Engine), kRuleMaxVal, 0) : ParseRegRules(Engine)[0];
}

// The result may be negative, as a recommendation can be; PageStatus and MaySubmitPage raise it to
// 0 before adding it to a date.
int TSubmitRules::ResubmitVal(const QString &Engine) const
{
    const std::optional<QString> v = FIni.ReadValue(RuleSection(Engine), kRuleResubmitVal);
    return v ? FIni.ReadInteger(RuleSection(Engine), kRuleResubmitVal, 0) : ParseRegRules(Engine)[2];
}

void TSubmitRules::SetMaxVal(const QString &Engine, int Value) { FIni.WriteInteger(RuleSection(Engine), kRuleMaxVal, Value); }

void TSubmitRules::SetResubmitVal(const QString &Engine, int Value)
{
    FIni.WriteInteger(RuleSection(Engine), kRuleResubmitVal, Value);
}

// "=" separates key and value in an ini line, so it is removed here and in SetPageChecked alike:
// "/a?id=1" is kept as "/a?id1". Changing one without the other would lose the stored ticks.
bool TSubmitRules::PageChecked(const QString &Engine, const QString &Path) const
{
    return ReadRule(Engine, QString(Path).remove(QLatin1Char('=')));
}

void TSubmitRules::SetPageChecked(const QString &Engine, const QString &Path, bool Checked)
{
    WriteRule(Engine, QString(Path).remove(QLatin1Char('=')), Checked);
}

QStringList TSubmitRules::ConsideredPages(const QString &Engine, const QStringList &Pages) const
{
    // The main page is returned even if Pages lacks it or its own rule is off.
    if (ReadRule(Engine, kRuleOnlyMain))
        return {QStringLiteral("/")};
    QStringList pages;
    for (const QString &p : Pages)
        if (PageChecked(Engine, p))
            pages.append(p);
    return pages;
}

namespace {

// With At 100.5 the range is 99.5 to 101.5, both ends included. The later half matters because
// results written during a run are dated after its start.
bool withinADay(TDateTime Date, TDateTime At) { return Date > 2 && At - 1 <= Date && Date <= At + 1; }

} // namespace

TPageStatus TSubmitRules::PageStatus(const QString &Page, const QString &Engine) const
{
    const TStatistic s = FHistory.Read(Engine, PageUrl(Page));
    const TDateTime now = Now();
    TPageStatus st;
    st.LastResult = s.Result;
    st.LastDate = s.ADate;
    const bool accepted = s.ADate > 2 && s.Result;
    // A missing or failed record leaves the page pending. An accepted one on day 100.25 with 30
    // days is pending again from 130.25, or never without "CanResubmit". The one-day limit is not
    // applied here, so a page that failed an hour ago is pending yet not ready.
    if (!accepted)
        st.Pending = true;
    else if (ReadRule(Engine, kRuleCanResubmit))
        st.Pending = now >= s.ADate + qMax(0, ResubmitVal(Engine));
    st.SubmittedToday = withinADay(s.ADate, now);
    return st;
}

TEngineRow TSubmitRules::EngineRow(const QString &Engine, const QStringList &Pages) const
{
    TEngineRow row;
    row.Engine = Engine;
    for (const QString &page : ConsideredPages(Engine, Pages)) {
        const TPageStatus st = PageStatus(page, Engine);
        ++row.Pages;
        row.Pending += st.Pending ? 1 : 0;
        // The row shows the date and result of the latest dated page; on equal dates the first one
        // stays.
        if (st.LastDate > 2 && st.LastDate > row.LastDate) {
            row.LastDate = st.LastDate;
            row.LastResult = st.LastResult;
        }
    }
    const TDateTime now = Now();
    row.SubmittedToday = DayCount(Engine, now);
    row.Ready = int(EnginePlan(Engine, Pages, now).size());
    return row;
}

int TSubmitRules::DayCount(const QString &Engine, TDateTime At) const
{
    return FHistory.CountAttempts(Engine, SiteUrl + QLatin1Char('/'), At - 1, At + 1);
}

bool TSubmitRules::MaySubmitPage(const QString &Engine, const QString &PageUrl, TDateTime At) const
{
    const TStatistic s = FHistory.Read(Engine, PageUrl);
    // An engine gets a page once a day at most, whatever it answered: the
    // history keeps one record per page, so a second attempt within the
    // day would hide the first from the day's count.
    if (withinADay(s.ADate, At))
        return false;
    const bool accepted = s.ADate > 2 && s.Result;
    if (!accepted)
        return true;
    if (!ReadRule(Engine, kRuleCanResubmit))
        return false;
    // Periods of 0 and 1 day act alike, since the one-day test above has already refused anything
    // that recent.
    return At >= s.ADate + qMax(0, ResubmitVal(Engine));
}

int TSubmitRules::DailyAllowance(const QString &Engine, TDateTime RunStart) const
{
    // 5 pages a day with 2 attempts counted leave 3; with 7 counted, after the limit was lowered,
    // they leave 0.
    return qMax(0, MaxVal(Engine) - DayCount(Engine, RunStart));
}

// Only an address that is added uses up allowance. With 2 left and pages A (sent today), B, C and
// D, the plan is B and C.
QStringList TSubmitRules::EnginePlan(const QString &Engine, const QStringList &Pages, TDateTime RunStart) const
{
    QStringList urls;
    int n = DailyAllowance(Engine, RunStart);
    if (n <= 0)
        return urls;
    const QStringList considered = ConsideredPages(Engine, Pages);
    for (const QString &page : considered) {
        if (n <= 0)
            break;
        const QString url = PageUrl(page);
        // Case is ignored because the history finds its record that way when writing: two
        // spellings of one address would share a record.
        if (urls.contains(url, Qt::CaseInsensitive) || !MaySubmitPage(Engine, url, RunStart))
            continue;
        urls.append(url);
        --n;
    }
    return urls;
}

TRunPlan TSubmitRules::ScheduleRun(const QStringList &Engines, const QStringList &Pages, TDateTime RunStart) const
{
    TRunPlan plan;
    QStringList done;
    for (const QString &engine : Engines) {
        // An engine the list does not know has nothing to send to.
        const int index = FEngines.IndexOf(engine);
        if (index < 0 || EngineKind(FEngines, index) == TEngineKind::Manual || done.contains(engine))
            continue;
        // Marked before planning, so an engine listed twice reports a failure only once.
        done.append(engine);
        try {
            // EnginePlan returns its whole list before the first job is added, so an engine that
            // raises leaves no partial jobs. Errors other than ConvertError end the whole
            // scheduling.
            for (const QString &url : EnginePlan(engine, Pages, RunStart))
                plan.Jobs.append({engine, url});
        } catch (const zb::platform::ConvertError &e) {
            plan.Errors.append(engine + QStringLiteral(": ") + e.message());
        }
    }
    return plan;
}
