#pragma once
// What the submission engine's jobs tell the window: log lines, status panel
// texts, engine rows to refresh, progress, found pages and the ends of runs
// and scans. Jobs post them to the engine's ProgressBuffer; the window drains
// them in batches on its thread (a headless driver prints them).

#include <QtCore/QString>

enum class TLogColor { Black, Red, Blue, ActiveCaption };

struct TSubmitEvent
{
    enum TKind {
        Log,           // Text (bold between "<?" and "/?>"), Color
        Status,        // Panel, Text
        EngineChanged, // Text: the engine whose row and report entry are due
        Progress,      // Position, Max
        RunFinished,   // Flag: the run was stopped
        Judged,        // Text: engine, Page, Flag: success, Code: HTTP status, Attempt (one per attempt)
        PageFound,     // Text: the page path, Depth
        ScanEnded,     // Flag: the scan was complete; Text: why it ended early
        Error,         // Text: a failure the user must see (message log)
    };
    TKind Kind = Log;
    QString Text;
    QString Page;
    TLogColor Color = TLogColor::Black;
    int Panel = 0;
    int Position = 0;
    int Max = 0;
    int Depth = 0;
    bool Flag = false;
    int Code = 0;
    int Attempt = 0;
};

inline TSubmitEvent SubmitEvent(TSubmitEvent::TKind Kind, const QString &Text = QString())
{
    TSubmitEvent e;
    e.Kind = Kind;
    e.Text = Text;
    return e;
}
// Panel 0 is the run clock's, 1 the status text's.
inline TSubmitEvent StatusEvent(int Panel, const QString &Text)
{
    TSubmitEvent e = SubmitEvent(TSubmitEvent::Status, Text);
    e.Panel = Panel;
    return e;
}
inline TSubmitEvent ProgressEvent(int Position, int Max)
{
    TSubmitEvent e = SubmitEvent(TSubmitEvent::Progress);
    e.Position = Position;
    e.Max = Max;
    return e;
}

// The log's separator line.
inline QString SeparatorLine() { return QString(79, QLatin1Char('_')); }
