#pragma once
// The rules and the schedule of automatic submission: per site and engine,
// how many pages a day, whether and after how many days a page goes again,
// the main page only, and which pages; and from them and the history, which
// pages a run submits today. Every decision of the rules tab and of a run is
// made here; the window only shows what these give.
//
//   TSubmitRules rules(engines, ini, history);
//   rules.SiteUrl = "http://site.test";          // no trailing "/"
//   rules.Now = [] { return zb::platform::now(); };  // tests set their own clock
//   TRunPlan plan = rules.ScheduleRun(checkedEngines, pagePaths, rules.Now());
//   for (const TScheduledJob &job : plan.Jobs) ...   // one registration job each
//
// Rules live in register.ini: section = SiteKey(site URL) + engine name; keys
// "Onlymain", "CanResubmit", "MaxVal", "ResubmitVal" and one boolean per page
// path (without "="). Defaults come from the engine's RegRules, nine
// integers: value 1 the pages a day, value 3 the resubmission days (negative:
// resubmission off by default); a text of another count gives nine zeros.
//
// Dates are TDateTime days. Errors: a RegRules item that is not an integer
// raises zb::platform::ConvertError ("'x' is not a valid integer value");
// ScheduleRun catches it per engine and goes on with the next.
// Threads: the caller's (the window's); the history has its own lock.

#include "tools/submission/engine/RegisterIni.h"
#include "tools/submission/engine/SubmitStores.h"

#include <QtCore/QList>

#include <array>
#include <functional>

using TRegRules = std::array<qint16, 9>;

inline const QString kRuleOnlyMain = QStringLiteral("Onlymain");
inline const QString kRuleCanResubmit = QStringLiteral("CanResubmit");
inline const QString kRuleMaxVal = QStringLiteral("MaxVal");
inline const QString kRuleResubmitVal = QStringLiteral("ResubmitVal");

// Text without ".", "/", ":", "\", "~" and every character below "!".
QString SiteKey(const QString &Text);
// Nine values, or nine zeros when Text has not exactly nine items.
TRegRules ParseRegRulesText(const QString &Text);

struct TPageStatus
{
    bool Pending = false;
    bool SubmittedToday = false;
    bool LastResult = false;
    TDateTime LastDate = 0;
};

// One row of the Submission list.
struct TEngineRow
{
    QString Engine;
    TDateTime LastDate = 0;  // 0: none
    bool LastResult = false;
    int Pages = 0;
    int Pending = 0;
    int SubmittedToday = 0;
    int Ready = 0;
};

struct TScheduledJob
{
    QString Engine;
    QString PageUrl;
};

struct TRunPlan
{
    QList<TScheduledJob> Jobs;
    // Per engine whose scheduling failed: "engine: message" (the run goes on).
    QStringList Errors;
};

// Manual: RegMask begins with "tmManual" (the manual guide's alone; never
// part of an automatic run). Major: no group name (a checkable item). Fed:
// its group names a major engine, which feeds it; never submitted by itself.
enum class TEngineKind { Manual, Major, Fed };
TEngineKind EngineKind(const TCliDatabase &Engines, int Index);
// "Selected for submissions" and "Selected total": the checked major
// engines, and for each of them its fed engines, or 1 when it has none.
struct TSelectionCounters
{
    int SelEngines = 0;
    int SelTotal = 0;
};
TSelectionCounters SelectionCounters(const TCliDatabase &Engines, const QStringList &Checked);

// The texts of a Submission list row: "Last submitted" ("dd/mm/yyyy hh:nn"
// or "--"), "Result" ("Ok", "Failed. Click to see report" or "--"),
// "Pages", "Pending", "Ready".
QStringList EngineRowTexts(const TEngineRow &Row);
// "Last submitted" and "Result" of a page of the selected engine ("--" and
// "--" when it was never submitted; "Ok" or "Error").
QStringList PageRowTexts(const TStatistic &Record);

// A pages-per-day or resubmission-days value entered on the rules panel.
enum class TRuleValue { PagesPerDay, ResubmitDays };
// The question asked before a value that breaks the engine's
// recommendation (more pages a day, or fewer days, than both the
// recommendation and the old value); empty when none is due. Answering No
// stores the recommendation instead.
QString OverrideQuestion(TRuleValue Kind, const QString &Engine, int NewValue, int Recommended, int OldValue);

// What a demo project (STAT 4) is told; it never reaches the schedule.
inline const QString kDemoRefusal = QStringLiteral(
    "You cannot submit any pages of the demo project. Please add your own site to Zembra Projects to perform submission");
bool IsDemoProject(const QString &Stat);

class TSubmitRules
{
public:
    TSubmitRules(const TCliDatabase &Engines, TRegisterIni &Ini, TSubmitHistory &History);

    QString SiteUrl;                  // without a trailing "/"
    std::function<TDateTime()> Now;   // the clock; platform now() by default

    QString RuleSection(const QString &Engine) const { return SiteKey(SiteUrl) + Engine; }
    // Raises ConvertError for an item that is not an integer; an unknown
    // engine has nine zeros.
    TRegRules ParseRegRules(const QString &Engine) const;
    bool ReadRule(const QString &Engine, const QString &Key) const;
    void WriteRule(const QString &Engine, const QString &Key, bool Value);
    // Stored value or the RegRules recommendation.
    int MaxVal(const QString &Engine) const;
    int ResubmitVal(const QString &Engine) const;
    void SetMaxVal(const QString &Engine, int Value);
    void SetResubmitVal(const QString &Engine, int Value);
    // The page's own rule (path without "=").
    bool PageChecked(const QString &Engine, const QString &Path) const;
    void SetPageChecked(const QString &Engine, const QString &Path, bool Checked);

    // "/" alone with "Onlymain", else the pages of Pages checked for the engine.
    QStringList ConsideredPages(const QString &Engine, const QStringList &Pages) const;
    // Pending: the page waits for its (first or next) submission by the
    // resubmission rules; SubmittedToday: it was sent (accepted or not)
    // within a day of now.
    TPageStatus PageStatus(const QString &Page, const QString &Engine) const;
    // The row of the Submission list; its Ready is what a run started now
    // would send the engine (the day's allowance left, the pages that may go).
    TEngineRow EngineRow(const QString &Engine, const QStringList &Pages) const;
    // Everything the engine received for this site within a day either side
    // of At: accepted and failed attempts, on any page of the site, listed
    // or not.
    int DayCount(const QString &Engine, TDateTime At) const;
    // Whether the page may go to the engine at At: never twice within a day;
    // without resubmission never again once accepted; with it, once the
    // period has passed since the accepted one (a failed one may go again).
    bool MaySubmitPage(const QString &Engine, const QString &PageUrl, TDateTime At) const;
    bool MaySubmitPage(const QString &Engine, const QString &PageUrl) const { return MaySubmitPage(Engine, PageUrl, Now()); }
    // Pages the engine may still get at RunStart: pages per day less the
    // day's count, never below 0. A resubmission period of 0 lifts nothing.
    int DailyAllowance(const QString &Engine, TDateTime RunStart) const;
    // The page addresses a run at RunStart sends the engine, in list order.
    QStringList EnginePlan(const QString &Engine, const QStringList &Pages, TDateTime RunStart) const;
    // The jobs of a run: engines in row order (each once), pages in list
    // order; manual engines get none.
    TRunPlan ScheduleRun(const QStringList &Engines, const QStringList &Pages, TDateTime RunStart) const;

    QString PageUrl(const QString &Path) const { return SiteUrl + Path; }

private:
    const TCliDatabase &FEngines;
    TRegisterIni &FIni;
    TSubmitHistory &FHistory;
};
