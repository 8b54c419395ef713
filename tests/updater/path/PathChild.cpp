// zbpathchild: the launcher as the user's start of the suite runs it, with
// the real engines loaded from its own folder, for the kill harness of the
// update path. Test-only; its boxes are answered without a user:
//
// - the launcher's questions: Yes, and OK (so a download, once done, is
//   applied at once and the host started);
// - every dialog an engine opens (the download window's error boxes, the
//   update engine's questions): the button named by ZB_PATH_ANSWER when it
//   has one ("Continue" or "Rollback"), else the dialog is rejected (Cancel).
//
// Every box's text is appended to the file ZB_PATH_BOXES, one line each
// (line breaks as "|"), so the test sees what a user would have seen. The
// crash points stop the process as CrashPoint.h describes.
//
//   zbpathchild <launcher arguments>   the launcher program's run; exit code its own
//   zbpathchild --probe DIR            loads each engine library of DIR and
//                                      looks up its entry; 0 when all are whole
#include "updater/launcher/LauncherProgram.h"

#include <QtCore/QFile>
#include <QtCore/QTimer>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDialog>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMessageBox>

#include <cstdio>

#include <dlfcn.h>

using namespace zb::updater;

namespace {

void recordBox(const QString &origin, const QString &text)
{
    const QString path = qEnvironmentVariable("ZB_PATH_BOXES");
    if (path.isEmpty())
        return;
    QString line = origin + QLatin1Char(' ') + text;
    line.replace(QLatin1String("\r\n"), QLatin1String("|")).replace(QLatin1Char('\n'), QLatin1Char('|'));
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Append))
        f.write(line.toUtf8() + '\n');
}

// Answers the engines' dialogs from the event loop that runs them.
void answerDialogs();

class AnsweringUi final : public ILauncherUi
{
public:
    AnsweringUi()
    {
        QObject::connect(&m_answering, &QTimer::timeout, &answerDialogs);
        m_answering.start(50);
    }
    int MessageBox(const QString &text, const QString &, Buttons buttons, Icon) override
    {
        recordBox(QStringLiteral("launcher:"), text);
        switch (buttons) {
        case YesNo:
        case YesNoCancel: return IdYes;
        default: return IdOk;
        }
    }

private:
    QTimer m_answering;
};

QString dialogText(QDialog *dialog)
{
    if (auto *box = qobject_cast<QMessageBox *>(dialog))
        return box->text();
    QStringList texts;
    for (QLabel *label : dialog->findChildren<QLabel *>())
        if (!label->text().isEmpty())
            texts << label->text();
    return texts.join(QLatin1Char(' '));
}

void answerDialogs()
{
    const QString wanted = qEnvironmentVariable("ZB_PATH_ANSWER");
    for (QWidget *w : QApplication::topLevelWidgets()) {
        auto *dialog = qobject_cast<QDialog *>(w);
        if (!dialog || !dialog->isVisible() || dialog->property("zbAnswered").toBool())
            continue;
        dialog->setProperty("zbAnswered", true);
        recordBox(QStringLiteral("engine:"), dialogText(dialog));
        QAbstractButton *chosen = nullptr;
        for (QAbstractButton *b : dialog->findChildren<QAbstractButton *>())
            if (!wanted.isEmpty() && b->text().remove(QLatin1Char('&')) == wanted)
                chosen = b;
        if (chosen)
            QMetaObject::invokeMethod(chosen, &QAbstractButton::click, Qt::QueuedConnection);
        else
            QMetaObject::invokeMethod(dialog, &QDialog::reject, Qt::QueuedConnection);
    }
}

int probe(const QString &dir)
{
    const std::pair<const char *, const char *> engines[] = {
        {"libVexlo.so", "InitUpdateNet"}, {"libStrovin.so", "InitUpdateEngine"}, {"libKalumet.so", "DllGetClassObject"}};
    int failures = 0;
    for (const auto &[file, entry] : engines) {
        const QByteArray path = QFile::encodeName(dir + QLatin1Char('/') + QLatin1String(file));
        void *library = ::dlopen(path.constData(), RTLD_NOW | RTLD_LOCAL);
        if (!library) {
            std::fprintf(stderr, "%s: %s\n", file, ::dlerror());
            ++failures;
            continue;
        }
        if (!::dlsym(library, entry)) {
            std::fprintf(stderr, "%s: no entry %s\n", file, entry);
            ++failures;
        }
        ::dlclose(library);
    }
    return failures == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 3 && QByteArray(argv[1]) == "--probe") {
        QApplication app(argc, argv);
        return probe(QString::fromLocal8Bit(argv[2]));
    }
    // The launcher program's own run (application object, flow, exit code),
    // with these answers in place of the system's boxes.
    return LauncherProgramMain(argc, argv, [] { return std::make_unique<AnsweringUi>(); });
}
