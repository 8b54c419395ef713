#pragma once
// The exception log: one XML file per program, named after the program file
// without its extension followed by "_Err.log", in the program's folder. Each
// record holds the exception's message and time, the focused control's chain,
// the system, the raising stack and the loaded modules:
//
//   <?xml version="1.0"?>
//   <root>
//
//      <Exception Value="..." Date="...">
//        ...
//      </Exception>
//   </root>
//
// The file is complete XML between records: a record replaces the closing
// "</root>" line and writes it again after itself. Every value is escaped, so
// the file stays well-formed whatever a message holds (a double quote becomes
// a single quote, "&", "<" and ">" become entities, line breaks and tabs
// become character references). Records are written whole through a
// temporary file; records from several threads are serialised.

#include <QtCore/QList>
#include <QtCore/QPair>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <exception>
#include <functional>

namespace zb::host {

// Record parts; the callers pass all of them (15).
inline constexpr quint8 lfStack = 1;
inline constexpr quint8 lfSystem = 2;
inline constexpr quint8 lfModules = 4;
inline constexpr quint8 lfAll = 15;

// Adds one record. Nothing is written (and nothing reported) when the file
// cannot be written; an error while the record's data is collected passes on.
void LogException(const QString &msg, quint8 flags = lfAll);

// The application's handler of unhandled exceptions: named by the program
// before InstallExceptionLog, which makes it the active one.
using TApplicationExceptionHandler = std::function<void(std::exception_ptr)>;
void SetExceptionHandler(TApplicationExceptionHandler handler);
// The active handler, empty when none is installed.
TApplicationExceptionHandler ApplicationExceptionHandler();

// Starts exception tracking (a stack list for every raised exception); with
// the logex flag also logs every raised exception; makes the named handler
// the application's handler.
void InstallExceptionLog();
void RemoveExceptionLog();

// The process-wide logex flag ("logex" switch).
bool LogexFlag();
void SetLogexFlag(bool on);

// "<program folder>/<program name>_Err.log" unless set otherwise (tests).
QString ExceptionLogFileName();
void SetExceptionLogFileName(const QString &fileName);

// The focused control and its parents up to the top-level window, as
// (class name, object name) pairs; supplied by the widget side.
using TActiveControlChain = QList<QPair<QString, QString>>;
void SetActiveControlProvider(std::function<TActiveControlChain()> provider);

// For a module loaded into another program (the update engines): the
// application's handler that adds one record "Class: <class>. Msg:
// <message>" with all its parts, unless extended logging ("logex") is on
// (that logs every raised exception itself).
void ModuleAppException(std::exception_ptr e);

// The exception log while such a module runs: the "logex" switch of the
// process's command line (arguments: the program and its arguments; the
// process's own when empty), ModuleAppException as the application's
// handler, the log installed; all removed again when the object ends, so
// that nothing of the module stays behind once it is unloaded.
class TModuleExceptionLog
{
public:
    explicit TModuleExceptionLog(const QStringList &arguments = {});
    ~TModuleExceptionLog();
    TModuleExceptionLog(const TModuleExceptionLog &) = delete;
    TModuleExceptionLog &operator=(const TModuleExceptionLog &) = delete;
};

// Escapes a text for an attribute value of the log (also used by tests).
QString EscapeLogValue(const QString &text);

// One open of the log file: the header when it was empty, the closing line
// when it is closed. Internal to LogException; public for tests.
class TSimpleExceptionLog
{
public:
    explicit TSimpleExceptionLog(const QString &fileName);
    ~TSimpleExceptionLog(); // closes
    bool isOpen() const { return m_open; }
    // Writes the text's lines, each trimmed on the right and ended by CR LF.
    void write(const QString &text);
    // Writes "</root>" and replaces the file; false when that failed.
    bool close();

private:
    QString m_fileName;
    QByteArray m_content;
    bool m_open = false;
    bool m_wasEmpty = false;
    bool m_wroteHeader = false;
};

} // namespace zb::host
