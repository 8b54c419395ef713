// bench_editor: the meta tag editor window opens a generated page of about
// 1 MB (windows-1251, headings, paragraphs, links, some images and tables), the
// description meta is changed in the grid, and the page is saved.
//
//   open_s: time from the open command until the page is loaded, the grids
//           filled and the source view in step (goal: under 1 s)
//   open_listed_s: of that, the time until the page's elements reached the
//           window (the page parsed in the view; the window fills its grids
//           while the page is serialised for the source view)
//   edit_s: the grid edit written into the document and answered by the
//           page (the first call into the page after the open: it waits for
//           what the page still does then, its first layout among it)
//   first_edit_s: from the open command until that first edit took effect
//           (open_s and edit_s in one span; goal: under 1 s for 1 MB), beside
//           browser_load_s
//   first_edit_cpu_s: the processor time of that span, this process's and
//           the browser engine's processes' (the page's renderer) together,
//           beside browser_load_cpu_s: on a loaded machine the wall figures
//           wait for processors, these do not; first_edit_cpu_window_s is
//           this process's part (the window and the engine's threads in it),
//           first_edit_cpu_page_s the other processes' (the renderer)
//   save_s: serialising, normalising, encoding and writing (goal: under 0.5 s)
//   browser_load_s, browser_load_cpu_s: the peer in the same run, a plain browser page loading
//           the same file until it reports the load finished, shown in a
//           view of the editor view's size as the editor's page is (a page
//           without a view runs in a background renderer, which a busy
//           machine starves: 3 to 6 times slower here)
//   open_to_browser: open_s / browser_load_s
//
// Usage: bench_editor [KB] [--rounds N]; each figure is the median of the rounds.
#include "bench/support/BenchSupport.h"
#include "platform/core/CorePath.h"
#include "tools/metaeditor/engine/PageDocument.h"
#include "tools/metaeditor/ui/VisualEditor.h"
#include "tools/metaeditor/ui/frmDoriel.h"

#include <Qsci/qsciscintilla.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QDeadlineTimer>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtCore/QThread>
#include <QtCore/QTimer>
#include <QtWidgets/QApplication>
#include <QtWidgets/QTableWidget>
#include <QtWebEngineCore/QWebEnginePage>
#include <QtWebEngineCore/QWebEngineProfile>
#include <QtWebEngineWidgets/QWebEngineView>

#include <QtCore/QDir>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <vector>

using zb::bench::median;

namespace {

QByteArray page(int Kb)
{
    QString body;
    int i = 0;
    while (body.size() < Kb * 1024) {
        body += QStringLiteral("<h2>Раздел %1</h2>\r\n<p>Текст абзаца номер %1 с <a href=\"page%1.htm\">ссылкой %1</a> и "
                               "<b>выделенным</b> словом; some Latin words as well.</p>\r\n")
                    .arg(i);
        // A picture (the same small file) and a table now and then, as pages have them.
        if (i % 50 == 0)
            body += QStringLiteral("<p><img src=\"pic.gif?v=%1\" alt=\"Картинка %1\"></p>\r\n<!-- block %1 -->\r\n"
                                   "<table><tbody><tr><td>%1</td><td>ячейка</td></tr></tbody></table>\r\n").arg(i);
        ++i;
    }
    const QString html = QStringLiteral("<!DOCTYPE html>\r\n<html>\r\n<head>\r\n"
                                        "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=windows-1251\">\r\n"
                                        "<title>Большая страница</title>\r\n"
                                        "<meta name=\"description\" content=\"Старое описание\">\r\n"
                                        "</head>\r\n<body>\r\n")
                         + body + QStringLiteral("</body>\r\n</html>\r\n");
    return zb::metaeditor::Encode(html, QStringLiteral("windows-1251"));
}

// Waits as the window's own event loop does, asleep between events (a
// loop that polls would take a processor from the page's renderer on a busy
// machine and count its spinning as the editor's time); a timer wakes it
// every few milliseconds to look at the clock.
bool waitUntil(const std::function<bool()> &Done, int Ms)
{
    QDeadlineTimer deadline(Ms);
    QTimer wake;
    wake.start(5);
    while (!Done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// Processor seconds used so far by this process and by each process under
// it (the browser engine's zygote, renderers and utility processes), by id.
using TCpuSnapshot = std::map<long, double>;

TCpuSnapshot treeCpu()
{
    TCpuSnapshot out;
    rusage self{};
    getrusage(RUSAGE_SELF, &self);
    out[long(getpid())] = self.ru_utime.tv_sec + self.ru_utime.tv_usec / 1e6 + self.ru_stime.tv_sec + self.ru_stime.tv_usec / 1e6;
    std::map<long, std::vector<long>> children;
    std::map<long, double> cpu;
    const double tick = double(sysconf(_SC_CLK_TCK));
    const QStringList pids = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &p : pids) {
        bool ok = false;
        const long pid = p.toLong(&ok);
        if (!ok)
            continue;
        QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!f.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = f.readAll();
        // The fields after the command name, which may hold blanks: state,
        // ppid, ..., utime (the 12th of them), stime.
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() < 13)
            continue;
        children[fields[1].toLong()].push_back(pid);
        cpu[pid] = (fields[11].toDouble() + fields[12].toDouble()) / tick;
    }
    std::vector<long> todo = children[long(getpid())];
    while (!todo.empty()) {
        const long pid = todo.back();
        todo.pop_back();
        out[pid] = cpu[pid];
        for (long c : children[pid])
            todo.push_back(c);
    }
    return out;
}

// The processor time used since Before by the processes alive now (one that
// ended meanwhile, such as a closed page's renderer, is left out): this
// process's (the window, the browser engine's own threads) and the others'
// (the page's renderer).
struct TCpuSpan
{
    double Window = 0, Engine = 0;
    double Total() const { return Window + Engine; }
};

TCpuSpan cpuSince(const TCpuSnapshot &Before)
{
    TCpuSpan span;
    for (const auto &[pid, seconds] : treeCpu()) {
        const auto was = Before.find(pid);
        (pid == long(getpid()) ? span.Window : span.Engine) += seconds - (was == Before.end() ? 0.0 : was->second);
    }
    return span;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu --no-sandbox");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    int kb = 1024, rounds = 3;
    for (int a = 1; a < argc; ++a) {
        const QString arg = QString::fromLocal8Bit(argv[a]);
        if (arg == u"--rounds" && a + 1 < argc)
            rounds = std::max(1, QString::fromLocal8Bit(argv[++a]).toInt());
        else
            kb = std::max(1, arg.toInt());
    }
    QTemporaryDir dir;
    zb::platform::setCorePath(dir.path());
    const QString path = dir.filePath(QStringLiteral("big.htm"));
    const QByteArray bytes = page(kb);
    {
        // A 1 x 1 GIF for the page's pictures.
        QFile gif(dir.filePath(QStringLiteral("pic.gif")));
        if (gif.open(QIODevice::WriteOnly))
            gif.write(QByteArray::fromBase64("R0lGODlhAQABAIAAAP///wAAACH5BAEAAAAALAAAAAABAAEAAAICRAEAOw=="));
    }

    TDorielForm form;
    form.ChooseSaveFile = [&](const QString &) { return path; };
    form.show();
    if (!waitUntil([&] { return form.Ready(); }, 60000)) {
        std::fprintf(stderr, "the editor did not start\n");
        return 1;
    }
    std::vector<double> open, openSource, edit, firstEdit, save, peer, firstEditCpu, firstEditCpuWindow, firstEditCpuPage, peerCpu;
    int elements = 0;
    for (int r = 0; r < rounds; ++r) {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
            return 2;
        f.close();
        bool ready = false;
        QElapsedTimer t;
        const auto c = QObject::connect(&form, &TDorielForm::DocumentReady, [&] { ready = true; });
        const auto s = QObject::connect(form.Editor(), &TVisualEditor::DocumentListed,
                                        [&] { openSource.push_back(t.nsecsElapsed() / 1e9); });
        const TCpuSnapshot cpu0 = treeCpu();
        t.start();
        if (!form.LoadFromFile(path) || !waitUntil([&] { return ready; }, 120000)) {
            std::fprintf(stderr, "open failed\n");
            return 3;
        }
        open.push_back(t.nsecsElapsed() / 1e9);
        QObject::disconnect(c);
        QObject::disconnect(s);
        if (form.Source()->text().isEmpty()) {
            std::fprintf(stderr, "the source view is empty\n");
            return 4;
        }
        QTableWidget *meta = form.Grid(zb::metaeditor::TGridKind::Meta);
        elements = form.Grid(zb::metaeditor::TGridKind::Links)->rowCount();
        const qint64 openNs = t.nsecsElapsed();
        t.restart();
        meta->item(2, 1)->setText(QStringLiteral("Новое описание %1").arg(r));
        edit.push_back(t.nsecsElapsed() / 1e9);
        firstEdit.push_back((openNs + t.nsecsElapsed()) / 1e9);
        const TCpuSpan cpu = cpuSince(cpu0);
        firstEditCpu.push_back(cpu.Total());
        firstEditCpuWindow.push_back(cpu.Window);
        firstEditCpuPage.push_back(cpu.Engine);
        t.restart();
        if (!form.SaveToFile(path)) {
            std::fprintf(stderr, "save failed\n");
            return 5;
        }
        save.push_back(t.nsecsElapsed() / 1e9);
        {
            // A browser window of the editor's size, shown as the editor's
            // page is.
            QWebEngineProfile profile;
            QWebEngineView view;
            QWebEnginePage plain(&profile);
            view.setPage(&plain);
            view.resize(form.Editor()->size());
            view.show();
            bool loaded = false;
            QObject::connect(&plain, &QWebEnginePage::loadFinished, [&](bool) { loaded = true; });
            const TCpuSnapshot peerCpu0 = treeCpu();
            t.restart();
            plain.load(QUrl::fromLocalFile(path));
            if (!waitUntil([&] { return loaded; }, 120000))
                return 7;
            peer.push_back(t.nsecsElapsed() / 1e9);
            peerCpu.push_back(cpuSince(peerCpu0).Total());
            view.setPage(nullptr);
        }
        QFile saved(path);
        saved.open(QIODevice::ReadOnly);
        if (!saved.readAll().contains(zb::metaeditor::Encode(QStringLiteral("Новое описание %1").arg(r), QStringLiteral("windows-1251")))) {
            std::fprintf(stderr, "the edit is not in the saved page\n");
            return 6;
        }
    }
    form.OnCloseQuery = nullptr;
    std::printf("page_bytes: %lld B\n", static_cast<long long>(bytes.size()));
    std::printf("links: %d rows\n", elements);
    std::printf("open_s: %.3f s\n", median(open));
    std::printf("open_listed_s: %.3f s\n", median(openSource));
    std::printf("edit_s: %.3f s\n", median(edit));
    std::printf("first_edit_s: %.3f s\n", median(firstEdit));
    std::printf("first_edit_cpu_s: %.3f s\n", median(firstEditCpu));
    std::printf("first_edit_cpu_window_s: %.3f s\n", median(firstEditCpuWindow));
    std::printf("first_edit_cpu_page_s: %.3f s\n", median(firstEditCpuPage));
    std::printf("save_s: %.3f s\n", median(save));
    std::printf("browser_load_s: %.3f s\n", median(peer));
    std::printf("browser_load_cpu_s: %.3f s\n", median(peerCpu));
    std::printf("open_to_browser: %.2f x\n", median(open) / std::max(median(peer), 1e-6));
    std::printf("first_edit_to_browser: %.2f x\n", median(firstEdit) / std::max(median(peer), 1e-6));
    return 0;
}
