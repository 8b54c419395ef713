/*
 * Collects the details of an exception into one XML record and adds it to the program's log file.
 * Records come from logexNotifier, which sees exceptions as they are raised, or from
 * ModuleAppException; both end in LogException, which has buildRecord make the text and
 * TSimpleExceptionLog rewrite the file. The logex flag decides between the two sources, so an
 * exception is not logged by both. Flag and named handler must be set before InstallExceptionLog,
 * which reads them once. The write lock may be held when the configuration lock is taken, not the
 * other way round.
 */
#include "host/core/uLogOut.h"

#include "host/core/CommandLine.h"
#include "host/core/ExceptionTracking.h"
#include "host/core/SystemInfo.h"
#include "platform/core/CorePath.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QLocale>
#include <QtCore/QMutex>

#include <typeinfo>
#include <QtCore/QSaveFile>

#include <atomic>

namespace zb::host {

namespace {

const QByteArray kClosing = QByteArrayLiteral("</root>");

QMutex g_writeMutex;  // one record at a time
QMutex g_configMutex; // names, handlers, providers
QString g_fileName;
TApplicationExceptionHandler g_namedHandler;
TApplicationExceptionHandler g_activeHandler;
std::function<TActiveControlChain()> g_activeControlProvider;
std::atomic<bool> g_logex{false};

QString hex8(quint64 v)
{
    // Eight digits are the least, not the most: 0x1a2b gives "00001A2B", while a longer address
    // keeps all its digits.
    return QStringLiteral("%1").arg(v, 8, 16, QLatin1Char('0')).toUpper();
}

QString dateText(const QDateTime &t)
{
    // The date follows the system's locale but the time has a fixed form, so the text's layout
    // differs between machines.
    const QLocale locale = QLocale::system();
    return locale.toString(t.date(), QLocale::ShortFormat) + QLatin1Char(' ')
           + t.time().toString(QStringLiteral("hh:mm:ss"));
}

void logexNotifier(const TrackedException &e)
{
    // Only a std::exception carries a message; for other thrown types the class name is the whole
    // text.
    const QString msg = e.isStdException
                            ? QStringLiteral("Class: ") + e.className + QStringLiteral(". Msg: ") + e.message
                            : e.className;
    LogException(msg, lfAll);
}

QString buildRecord(const QString &msg, quint8 flags)
{
    // Null when no exception has been tracked; the record then has an empty Date and no StackList,
    // even with lfStack set.
    const TrackedException *tracked = lastTrackedException();
    QString value = msg;
    // Done before escaping, so a message such as a "b" is stored as a 'b' and not with &quot;
    // entities.
    value.replace(QLatin1Char('"'), QLatin1Char('\''));
    const QString date = tracked ? dateText(tracked->time) : QString();
    auto esc = [](const QString &s) { return EscapeLogValue(s); };

    QStringList lines;
    // Both texts go in with a single arg call, so a "%2" inside the message is not taken for a
    // place marker.
    lines << QStringLiteral("   <Exception Value=\"%1\" Date=\"%2\">").arg(esc(value), esc(date));

    std::function<TActiveControlChain()> provider;
    {
        QMutexLocker lock(&g_configMutex);
        // Copied under the lock but called outside it: the mutex is not recursive, and a provider
        // that used one of the configuration functions would otherwise block itself.
        provider = g_activeControlProvider;
    }
    const TActiveControlChain chain = provider ? provider() : TActiveControlChain{};
    if (!chain.isEmpty()) {
        lines << QStringLiteral("     <ActiveControl>");
        for (const auto &item : chain)
            lines << QStringLiteral("       <Item Class=\"%1\" Name=\"%2\"/>").arg(esc(item.first), esc(item.second));
        lines << QStringLiteral("     </ActiveControl>");
    }

    if (flags & lfSystem) {
        const OsInfo os = readOsInfo();
        const ProcessorInfo cpu = readProcessorInfo();
        const DisplayInfo display = readDisplayInfo();
        const MemoryInfo mem = readMemoryInfo();
        lines << QStringLiteral("     <OsInfo System=\"%1 %2\" Version=\"Version: %3.%4, Build: %5\" SP=\"%6\">")
                     .arg(esc(os.name), esc(os.productType))
                     .arg(os.major).arg(os.minor).arg(os.build)
                     .arg(esc(os.servicePack));
        lines << QStringLiteral("       <Processor Manufacturer=\"%1\" CpuName=\"%2\" Frequency=\"%3 MHz %4%5\"/>")
                     .arg(esc(cpu.manufacturer), esc(cpu.name))
                     .arg(cpu.mhz)
                     .arg(cpu.mmx ? QStringLiteral("MMX") : QString(), QString());
        lines << QStringLiteral("       <Display ScreenRes=\"%1x%2\" BPP=\"%3\"/>")
                     .arg(display.width).arg(display.height).arg(display.bitsPerPixel);
        lines << QStringLiteral("       <TotalPhMem PhysicalMemory=\"%1\" FreeMem=\"%2\"/>")
                     .arg(mem.totalPhysical).arg(mem.freePhysical);
        lines << QStringLiteral("       <TotalVMem VirtualMemory=\"%1\" FreeMem=\"%2\"/>")
                     .arg(mem.totalVirtual).arg(mem.freeVirtual);
        lines << QStringLiteral("     </OsInfo>");
    }

    if ((flags & lfStack) && tracked) {
        lines << QStringLiteral("     <StackList>");
        for (const StackEntry &e : resolveStack(tracked->stack))
            lines << QStringLiteral("       <Item Addr=\"%1\" ModuleName=\"%2\" ProcName=\"%3\"/>")
                         .arg(hex8(e.address), esc(e.moduleName), esc(e.procName));
        lines << QStringLiteral("     </StackList>");
    }

    if (flags & lfModules) {
        const std::vector<LoadedModule> modules = readLoadedModules();
        if (!modules.empty()) {
            lines << QStringLiteral("     <Modules>");
            for (const LoadedModule &m : modules)
                lines << QStringLiteral("       <Item Addr=\"%1\" ImageBase=\"%2\" ModuleName=\"%3\" BinVer=\"%4\" FileVer=\"%5\"/>")
                             .arg(hex8(m.loadAddress), hex8(m.preferredBase), esc(m.fileName),
                                  esc(m.binaryVersion), esc(m.fileVersion));
            lines << QStringLiteral("     </Modules>");
        }
    }
    lines << QStringLiteral("   </Exception>");
    // Line breaks inside values are already character references, so each '\n' here separates two
    // lines of the record; write splits at them and ends each line with CR LF.
    return lines.join(QLatin1Char('\n'));
}

} // namespace

QString EscapeLogValue(const QString &text)
{
    QString out;
    out.reserve(text.size() + 8);
    for (QChar c : text) {
        // Tabs and line breaks become numeric references because an XML parser turns raw ones in
        // an attribute into spaces. For example, a<b followed by a tab gives a&lt;b&#9;.
        switch (c.unicode()) {
        case '&': out += QLatin1String("&amp;"); break;
        case '<': out += QLatin1String("&lt;"); break;
        case '>': out += QLatin1String("&gt;"); break;
        case '"': out += QLatin1String("&quot;"); break;
        case '\t': out += QLatin1String("&#9;"); break;
        case '\n': out += QLatin1String("&#10;"); break;
        case '\r': out += QLatin1String("&#13;"); break;
        default:
            // other control characters cannot stand in XML 1.0 at all
            out += c.unicode() < 0x20 ? QChar(QLatin1Char('?')) : c;
        }
    }
    return out;
}

TSimpleExceptionLog::TSimpleExceptionLog(const QString &fileName) : m_fileName(fileName)
{
    QFile f(fileName);
    if (f.exists()) {
        // A file that exists but cannot be read leaves the log closed, so its content is not
        // replaced by a new log.
        if (!f.open(QIODevice::ReadOnly))
            return;
        m_content = f.readAll();
    }
    // The replacement is written beside the file: a folder we cannot write
    // leaves the log closed.
    if (!QFileInfo(QFileInfo(fileName).absolutePath()).isWritable())
        return;
    // Must come before the header is written, since write does nothing while the log is closed.
    m_open = true;
    m_wasEmpty = m_content.isEmpty();
    if (m_wasEmpty) {
        write(QStringLiteral("<?xml version=\"1.0\"?>\n<root>"));
        m_wroteHeader = true;
    } else {
        // The next record replaces the closing line.
        QByteArray trimmed = m_content;
        // Trims a copy, so that "</root>" is found whatever white space follows it. Content ending
        // in "</Exception>", CR LF, "</root>", CR LF is cut back to just after the first CR LF.
        while (!trimmed.isEmpty() && QChar::isSpace(uchar(trimmed.back())))
            trimmed.chop(1);
        if (trimmed.endsWith(kClosing)) {
            trimmed.chop(kClosing.size());
            m_content = trimmed;
        } else if (!m_content.endsWith("\r\n")) {
            m_content += "\r\n";
        }
    }
}

TSimpleExceptionLog::~TSimpleExceptionLog()
{
    if (m_open)
        close();
}

void TSimpleExceptionLog::write(const QString &text)
{
    if (!m_open)
        return;
    // An empty text splits into one empty line and so writes a blank line. Trimming also removes a
    // '\r' left from CR LF input, which would otherwise be doubled.
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (QString line : lines) {
        while (!line.isEmpty() && line.back().isSpace())
            line.chop(1);
        m_content += line.toUtf8();
        m_content += "\r\n";
    }
}

bool TSimpleExceptionLog::close()
{
    if (!m_open)
        return false;
    // Written while m_open is still set, or write would drop it. From the next line on the log
    // counts as closed even if saving fails, so the destructor does not try again.
    write(QString::fromLatin1(kClosing));
    m_open = false;
    QSaveFile out(m_fileName);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    out.write(m_content);
    // The old file is replaced only here; if an earlier write or the commit fails, it stays as it
    // was.
    return out.commit();
}

void LogException(const QString &msg, quint8 flags)
{
    // An exception raised while a record is being made (and logged by the
    // notifier) must not wait for the write lock its own thread holds.
    thread_local bool writing = false;
    if (writing)
        return;
    writing = true;
    // Resets the mark on every way out, also when buildRecord throws; otherwise this thread would
    // log nothing more.
    struct Reset { bool &f; ~Reset() { f = false; } } reset{writing};
    const QString record = buildRecord(msg, flags); // collection errors pass on
    QMutexLocker lock(&g_writeMutex);
    // Opened only under the lock, because the constructor reads the whole file: a copy read
    // earlier would lack a record another thread adds meanwhile, and close would overwrite it.
    TSimpleExceptionLog log(ExceptionLogFileName());
    if (!log.isOpen())
        return;
    log.write(QString());
    log.write(record);
    log.close();
}

void SetExceptionHandler(TApplicationExceptionHandler handler)
{
    QMutexLocker lock(&g_configMutex);
    g_namedHandler = std::move(handler);
}

TApplicationExceptionHandler ApplicationExceptionHandler()
{
    QMutexLocker lock(&g_configMutex);
    return g_activeHandler;
}

void InstallExceptionLog()
{
    startExceptionTracking();
    // The flag is looked at only now; turning it on later does not set the notifier.
    if (LogexFlag())
        setExceptionNotifier(&logexNotifier);
    QMutexLocker lock(&g_configMutex);
    g_activeHandler = g_namedHandler;
}

void RemoveExceptionLog()
{
    // With the flag on, the active handler stays in place after the removal.
    if (!LogexFlag()) {
        QMutexLocker lock(&g_configMutex);
        g_activeHandler = nullptr;
    }
    setExceptionNotifier(nullptr);
    stopExceptionTracking();
}

bool LogexFlag() { return g_logex.load(); }
void SetLogexFlag(bool on) { g_logex = on; }

QString ExceptionLogFileName()
{
    QMutexLocker lock(&g_configMutex);
    if (!g_fileName.isEmpty())
        return g_fileName;
    // Names the running program even when this code sits in a module it has loaded.
    // "/opt/x/app.1.bin" gives "/opt/x/app.1_Err.log", as only the last extension is dropped.
    const QString program = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    const QFileInfo info(program);
    return info.absolutePath() + QLatin1Char('/') + info.completeBaseName() + QStringLiteral("_Err.log");
}

void SetExceptionLogFileName(const QString &fileName)
{
    QMutexLocker lock(&g_configMutex);
    g_fileName = fileName;
}

void SetActiveControlProvider(std::function<TActiveControlChain()> provider)
{
    QMutexLocker lock(&g_configMutex);
    g_activeControlProvider = std::move(provider);
}

void ModuleAppException(std::exception_ptr e)
{
    if (LogexFlag() || !e)
        return;
    QString record;
    try {
        // Rethrowing is how the type and message behind an exception_ptr are reached; anything not
        // derived from std::exception is logged as "unknown" with an empty message.
        std::rethrow_exception(e);
    } catch (const std::exception &x) {
        record = QStringLiteral("Class: %1. Msg: %2")
                     .arg(demangledTypeName(typeid(x).name()), QString::fromUtf8(x.what()));
    } catch (...) {
        record = QStringLiteral("Class: unknown. Msg: ");
    }
    LogException(record, lfAll);
}

TModuleExceptionLog::TModuleExceptionLog(const QStringList &arguments)
{
    const QStringList line = arguments.isEmpty() ? QCoreApplication::arguments() : arguments;
    // mid(1) leaves out the program's own name, so only real arguments are searched for the
    // switch.
    SetLogexFlag(FindCmdLineSwitch(QStringLiteral("logex"), line.mid(1)));
    SetExceptionHandler(&ModuleAppException);
    InstallExceptionLog();
}

TModuleExceptionLog::~TModuleExceptionLog()
{
    // The module is unloaded next: its run's handler and flag must not stay
    // the program's (the removal drops the handler only when the flag is off).
    SetLogexFlag(false);
    RemoveExceptionLog();
    // Clears the named handler too, or a later InstallExceptionLog would make ModuleAppException
    // active again.
    SetExceptionHandler(nullptr);
}

} // namespace zb::host
