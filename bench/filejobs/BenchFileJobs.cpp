// A waited and a background copy of the same 200 MB between two local
// folders, in the same run, with the package's list view and progress
// window on an offscreen screen: the waited copy runs the interface's
// events while it waits, the background one returns at once and ends in
// the event loop. Two rounds, alternating; the faster round of each counts.
// Usage: bench_filejobs [megabytes]
#include "filemanager/controls/uSTControlsVNodes.h"
#include "filemanager/nodes/STDesktopVNode.h"
#include "filemanager/nodes/STFilesThread.h"

#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QEventLoop>
#include <QtCore/QFile>
#include <QtCore/QPointer>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtWidgets/QApplication>

#include <algorithm>
#include <cstdio>

namespace {

// Seconds for one copy of src into a fresh dst; negative when it failed.
double copyOnce(const QString &base, bool background)
{
    QDir(base + "/dst").removeRecursively();
    QDir(base).mkpath("dst");
    TSTVirtualListView list;
    list.SetViewStyle(vsReport);
    list.SetMultiSelect(true);
    list.resize(400, 300);
    list.show();
    TSTVirtualNodes nodes;
    nodes.SetListView(&list);
    nodes.OwnerForm = &list;
    auto *root = new TSTDesktopVNode(&nodes, nullptr, -1, base, false);
    root->InitRoot();
    nodes.SetCurrentRoot(root);
    if (!root->Execute())
        return -1;
    auto *src = static_cast<TSTDesktopVNode *>(root->FindNodeByCaption("src"));
    auto *dst = static_cast<TSTDesktopVNode *>(root->FindNodeByCaption("dst"));
    if (!src || !dst || !src->Execute())
        return -1;
    src->SelectAllFiles();
    root->SetOnCopyFiles([background](TSTBaseFilesVNode *, int, QString &, bool &inThread, bool &accept) {
        inThread = background;
        accept = true;
    });
    QElapsedTimer t;
    t.start();
    src->CopyFiles(static_cast<TSTNodeListView *>(&list), dst, hc_Selected);
    for (TSTProgressPanel *p : root->GetListThread()) {
        QPointer<TSTProgressPanel> guard(p);
        if (!guard)
            continue;
        QEventLoop loop;
        QObject::connect(p, &QObject::destroyed, &loop, &QEventLoop::quit);
        QTimer::singleShot(600000, &loop, &QEventLoop::quit);
        loop.exec();
    }
    const double s = t.nsecsElapsed() / 1e9;
    QFileInfo copy(base + "/dst/big.bin");
    return copy.exists() && copy.size() == QFileInfo(base + "/src/big.bin").size() ? s : -1;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const qint64 mb = argc > 1 ? std::max(1, atoi(argv[1])) : 200;
    QTemporaryDir tmp;
    if (!tmp.isValid() || !QDir(tmp.path()).mkpath("src"))
        return 1;
    const QString base = QDir::cleanPath(tmp.path());
    {
        QFile f(base + "/src/big.bin");
        if (!f.open(QIODevice::WriteOnly))
            return 1;
        QByteArray chunk(1 << 20, '\0');
        for (int i = 0; i < chunk.size(); ++i)
            chunk[i] = char(i * 131 % 251);
        for (qint64 i = 0; i < mb; ++i)
            if (f.write(chunk) != chunk.size())
                return 1;
    }
    double waited = 1e9, background = 1e9;
    for (int round = 0; round < 2; ++round) {
        const double w = copyOnce(base, false);
        const double b = copyOnce(base, true);
        if (w < 0 || b < 0) {
            std::fprintf(stderr, "copy failed\n");
            return 1;
        }
        waited = std::min(waited, w);
        background = std::min(background, b);
    }
    std::printf("copy_size: %lld MB\n", static_cast<long long>(mb));
    std::printf("waited_copy_s: %.3f s\n", waited);
    std::printf("background_copy_s: %.3f s\n", background);
    std::printf("waited_mb_per_s: %.1f MB/s\n", mb / waited);
    std::printf("background_mb_per_s: %.1f MB/s\n", mb / background);
    std::printf("waited_to_background: %.2f x\n", waited / background);
    return 0;
}
