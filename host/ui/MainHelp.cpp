// Context help of the main window: which help file a context number opens
// (the host's range 20000 .. 29999, else the tool whose window asks, else
// the tool that claims the number),
// the pages under the Help folder, and the help menu's commands.
#include "host/ui/Main.h"

#include "host/ui/About.h"
#include "host/ui/Dialogs.h"
#include "host/ui/uHelpViewer.h"
#include "host/ui/uSplashForm.h"
#include "host/ui/uAccountDialogs.h"

#include "platform/messages/Messages.h"
#include "platform/registry/Registry.h"
#include "platform/text/DateTime.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QUrl>
#include <QtGui/QKeyEvent>
#include <QtGui/QKeySequence>
#include <QtGui/QShortcut>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QDialog>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStatusBar>
#include <QtWidgets/QVBoxLayout>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMenuBar>

namespace zb::host {

namespace {

const QString kHostHelpFile = QStringLiteral("zembra.chm");
const QString kHostPopupTopics = QStringLiteral("CSHelp.txt");

// The help context of a widget: its own or the nearest parent's.
std::function<bool(const QString &)> g_tipsHook;

QString uiKeyOf(const THostSettings &settings)
{
    return settings.RegCore + QStringLiteral("\\UI");
}

} // namespace

void THostForm::SetTipsHook(std::function<bool(const QString &FirstTip)> Hook)
{
    g_tipsHook = std::move(Hook);
}

void THostForm::ShowTipsAtStart()
{
    QAction *check = findChild<QAction *>(QStringLiteral("miShowTips"));
    if (m_tipsShown || !check || !check->isChecked())
        return;
    // Not over a log-on still waiting behind its splash, nor over a question
    // the user is answering: the tips come once they are gone.
    if (TSplashForm *splash = WaitSplash()) {
        connect(splash, &QObject::destroyed, this, [this] { zb::platform::postMessage(m_handle, WM_SHOW_TIPS); });
        return;
    }
    if (QWidget *modal = QApplication::activeModalWidget()) {
        connect(modal, &QObject::destroyed, this, [this] { zb::platform::postMessage(m_handle, WM_SHOW_TIPS); });
        if (auto *dialog = qobject_cast<QDialog *>(modal))
            connect(dialog, &QDialog::finished, this, [this] { zb::platform::postMessage(m_handle, WM_SHOW_TIPS); });
        return;
    }
    // The installation's tips, one a line.
    const QString path = m_settings.CorePath + QStringLiteral("/tips.txt");
    QFile file(path);
    QStringList tips;
    if (file.open(QIODevice::ReadOnly | QIODevice::Text))
        for (const QString &line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n')))
            if (!line.trimmed().isEmpty())
                tips << line.trimmed();
    m_tipsShown = true;
    if (tips.isEmpty()) {
        // Said once a run, on the status bar for a minute: the tips are a
        // convenience, the start goes on.
        QString why;
        if (!file.exists())
            why = QStringLiteral("\"%1\" is missing").arg(path);
        else if (file.error() != QFileDevice::NoError)
            why = QStringLiteral("\"%1\" cannot be read (%2)").arg(path, file.errorString());
        else
            why = QStringLiteral("\"%1\" holds no tips").arg(path);
        statusBar()->showMessage(QStringLiteral("The tips cannot be shown: %1. Clear \"Show Tips on Start\" in the "
                                                "Help menu to stop this message.")
                                     .arg(why),
                                 60000);
        return;
    }
    bool show = true;
    if (g_tipsHook) {
        show = g_tipsHook(tips.first());
    } else {
        QDialog dialog(this);
        dialog.setWindowTitle(QStringLiteral("Did you know..."));
        auto *text = new QLabel(tips.first());
        text->setTextFormat(Qt::PlainText);
        text->setWordWrap(true);
        auto *again = new QCheckBox(QStringLiteral("Show Tips on Start"));
        again->setChecked(true);
        auto *next = new QPushButton(QStringLiteral("&Next Tip"));
        auto *close = new QPushButton(QStringLiteral("&Close"));
        int index = 0;
        connect(next, &QPushButton::clicked, &dialog, [&] { text->setText(tips[++index % tips.size()]); });
        connect(close, &QPushButton::clicked, &dialog, &QDialog::accept);
        auto *layout = new QVBoxLayout(&dialog);
        layout->addWidget(text, 1);
        auto *row = new QHBoxLayout;
        row->addWidget(again);
        row->addStretch(1);
        row->addWidget(next);
        row->addWidget(close);
        layout->addLayout(row);
        dialog.resize(400, 200);
        dialog.exec();
        show = again->isChecked();
    }
    check->setChecked(show);
}

bool THostForm::WhatsThisHelp(int Context, bool MainMode, QString &HelpFile, QString &PopupTopics) const
{
    if (MainMode || (Context >= 20000 && Context <= 29999)) {
        HelpFile = kHostHelpFile;
        PopupTopics = kHostPopupTopics;
        return true;
    }
    int index = -1;
    if (!FindRunningPluginByContext(Context, index))
        return false;
    const TRunningPluginItem &item = *m_running[size_t(index)];
    HelpFile = item.HelpFile;
    PopupTopics = item.ContextMapFile;
    return true;
}

namespace {

// The section of a context in a help page: an element with the id "c<context>".
QByteArray sectionId(int Context)
{
    return QStringLiteral("id=\"c%1\"").arg(Context).toLatin1();
}

bool hasSection(const QString &Page, int Context)
{
    QFile file(Page);
    return file.open(QIODevice::ReadOnly) && file.readAll().contains(sectionId(Context));
}

} // namespace

QString THostForm::HelpPage(const QString &HelpFile, int Context, bool *Section) const
{
    if (Section)
        *Section = false;
    const QString folder = QFileInfo(HelpFile).completeBaseName();
    if (folder.isEmpty())
        return QString();
    for (const QString &root : {m_settings.CorePath, QCoreApplication::applicationDirPath()}) {
        const QString base = root + QStringLiteral("/Help/") + folder;
        if (Context > 0) {
            const QString own = base + QStringLiteral("/%1.html").arg(Context);
            if (QFileInfo::exists(own))
                return own;
            // the page of the window or dialog that has the context's section
            QStringList pages = QDir(base).entryList({QStringLiteral("*.html")}, QDir::Files, QDir::Name);
            pages.removeOne(QStringLiteral("index.html"));
            pages.prepend(QStringLiteral("index.html"));
            for (const QString &page : std::as_const(pages))
                if (hasSection(base + u'/' + page, Context)) {
                    if (Section)
                        *Section = true;
                    return base + u'/' + page;
                }
        }
        if (QFileInfo::exists(base + QStringLiteral("/index.html")))
            return base + QStringLiteral("/index.html");
    }
    return QString();
}

QString THostForm::HelpFileFor(int Context, const QWidget *Asker) const
{
    if (Context == 0 || (Context >= 20000 && Context <= 29999))
        return kHostHelpFile;
    // The tool whose window holds the asker: its dialogs and message boxes
    // are owned by the window or one of its controls.
    for (const QWidget *w = Asker; w; w = w->parentWidget())
        for (const auto &item : m_running)
            if (item->Handle && !item->HelpFile.isEmpty() && zb::platform::objectOf(item->Handle) == w)
                return item->HelpFile;
    int index = -1;
    if (FindRunningPluginByContext(Context, index))
        return m_running[size_t(index)]->HelpFile;
    for (const TPluginInfo &info : m_plugins)
        if (!info.HelpFile.isEmpty() && info.FirstContext <= Context && Context <= info.LastContext)
            return info.HelpFile;
    return QString();
}

QUrl THostForm::HelpTopic(int Context, const QWidget *Asker) const
{
    int claimant = -1;
    if (Context >= kErrorTopicFirst && Context <= kErrorTopicLast && !FindRunningPluginByContext(Context, claimant)) {
        for (const QString &root : {m_settings.CorePath, QCoreApplication::applicationDirPath()}) {
            const QString page = root + QStringLiteral("/ErrorCodes.htm");
            if (!QFileInfo::exists(page))
                continue;
            QUrl url = QUrl::fromLocalFile(page);
            url.setFragment(QStringLiteral("p%1").arg(Context - kErrorTopicFirst));
            return url;
        }
        return QUrl();
    }
    const QString file = HelpFileFor(Context, Asker);
    return file.isEmpty() ? QUrl() : helpPageUrl(file, Context);
}

QUrl THostForm::helpPageUrl(const QString &HelpFile, int Context) const
{
    bool section = false;
    const QString page = HelpPage(HelpFile, Context, &section);
    if (page.isEmpty())
        return QUrl();
    QUrl url = QUrl::fromLocalFile(page);
    // A window's page has a section per control ("c<context>").
    if (section)
        url.setFragment(QStringLiteral("c%1").arg(Context));
    return url;
}

bool THostForm::ShowHelpFor(int Context, const QWidget *Asker)
{
    const QUrl url = HelpTopic(Context, Asker);
    if (url.isEmpty())
        return false;
    if (HasUrlOpener())
        return OpenUrl(url);
    // The suite's own view: a desktop without a browser (or without any
    // launcher at all) still shows the help. "Contents" leads to the first
    // page of the help file that answered.
    const QString file = HelpFileFor(Context, Asker);
    showInOwnView(url, QUrl::fromLocalFile(HelpPage(file.isEmpty() ? kHostHelpFile : file, 0)));
    return true;
}

bool THostForm::ShowHelp(int Context, bool MainMode)
{
    const bool errorTopic = Context >= kErrorTopicFirst && Context <= kErrorTopicLast;
    if (!MainMode || Context == 0 || errorTopic)
        return ShowHelpFor(Context, nullptr);
    // The main mode: the host's own file.
    const QUrl url = helpPageUrl(kHostHelpFile, Context);
    if (url.isEmpty())
        return false;
    if (HasUrlOpener())
        return OpenUrl(url);
    showInOwnView(url, QUrl::fromLocalFile(HelpPage(kHostHelpFile, 0)));
    return true;
}

void THostForm::showInOwnView(const QUrl &Page, const QUrl &Contents)
{
    // A modal dialog blocks every window but its own: a page asked from one
    // is that dialog's child, so that it can be read and used meanwhile.
    QWidget *owner = QApplication::activeModalWidget() ? QApplication::activeModalWidget() : this;
    auto *viewer = qobject_cast<THelpViewer *>(m_helpViewer.data());
    if (!viewer || viewer->parentWidget() != owner) {
        delete viewer;
        viewer = new THelpViewer(owner);
        m_helpViewer = viewer;
    }
    viewer->ShowPage(Page, Contents);
}

void THostForm::OpenWebPage(const QUrl &Url)
{
    const bool web = Url.isValid() && (Url.scheme() == QLatin1String("http") || Url.scheme() == QLatin1String("https"));
    if (web && OpenUrl(Url))
        return;
    if (web) {
        Talk(QStringLiteral("Main"), QString(),
             QStringLiteral("No web browser answered: %1 is shown in Zembra's own browser view.").arg(Url.toString()), 1,
             zb::platform::now());
        showInOwnView(Url, Url);
        return;
    }
    const QString text = QStringLiteral("Cannot open \"%1\": it is not a web address.").arg(Url.toString());
    Talk(QStringLiteral("Main"), QString(), text, 1, zb::platform::now());
    MessageDlg(text, TMsgDlgType::mtError, mbOK, this);
}

void THostForm::OpenMail(const QUrl &Mail)
{
    if (OpenUrl(Mail))
        return;
    const QString text = QStringLiteral("No e-mail program answered. Please write to %1.").arg(Mail.path());
    Talk(QStringLiteral("Main"), QString(), text, 1, zb::platform::now());
    MessageDlg(text, TMsgDlgType::mtInformation, mbOK, this);
}

void THostForm::HelpForFocus()
{
    const QWidget *asker = QApplication::focusWidget() ? QApplication::focusWidget() : QApplication::activeWindow();
    const int context = ControlHelpContext(asker);
    if (context == 0 || !ShowHelpFor(context, asker))
        ShowHelp(0, true);
}

bool THostForm::modalHelpKey(QObject *Watched, QEvent *Event)
{
    // A modal dialog blocks the main window's F1 shortcut: its F1 comes here,
    // once, as the focused control (or the dialog) gets the key.
    if (Event->type() != QEvent::KeyPress || !QApplication::activeModalWidget())
        return false;
    const auto *key = static_cast<QKeyEvent *>(Event);
    if (key->key() != Qt::Key_F1 || key->modifiers() != Qt::NoModifier)
        return false;
    QWidget *focus = QApplication::focusWidget() ? QApplication::focusWidget() : QApplication::activeModalWidget();
    if (Watched != focus)
        return false;
    HelpForFocus();
    return true;
}

void THostForm::acHelpTopicsExecute()
{
    if (!ShowHelp(0))
        MessageDlg(QStringLiteral("Help is not installed."), TMsgDlgType::mtInformation, mbOK, this);
}

void THostForm::acHelpMailSupportExecute()
{
    QUrl mail(QStringLiteral("mailto:") + TMakerInfo::email());
    mail.setQuery(QStringLiteral("subject=I need support"));
    OpenMail(mail);
}

void THostForm::buildHelpActions()
{
    QMenu *help = menuBar()->findChild<QMenu *>(QStringLiteral("Help1"));
    if (!help)
        return;
    QAction *first = help->actions().value(0);
    auto *topics = new QAction(QStringLiteral("&Help Topics"), this);
    topics->setObjectName(QStringLiteral("acHelpTopics"));
    topics->setStatusTip(QStringLiteral("Get detailed help"));
    connect(topics, &QAction::triggered, this, &THostForm::acHelpTopicsExecute);
    auto *mail = new QAction(QStringLiteral("Contact Support"), this);
    mail->setObjectName(QStringLiteral("acHelpMailSupport"));
    mail->setStatusTip(QStringLiteral("Contact Zembra Support"));
    connect(mail, &QAction::triggered, this, &THostForm::acHelpMailSupportExecute);
    auto *tips = new QAction(QStringLiteral("Show Tips on Start"), this);
    tips->setObjectName(QStringLiteral("miShowTips"));
    tips->setCheckable(true);
    {
        const auto key = zb::platform::openRegKey(zb::platform::RegRoot::CurrentUser, uiKeyOf(m_settings), false);
        tips->setChecked(key.readBool(QStringLiteral("miShowTips.Checked"), true));
    }
    connect(tips, &QAction::toggled, this, [this](bool on) {
        zb::platform::openRegKey(zb::platform::RegRoot::CurrentUser, uiKeyOf(m_settings), true)
            .writeBool(QStringLiteral("miShowTips.Checked"), on);
    });
    help->insertActions(first, {topics, mail, tips});
    help->insertSeparator(first);
    // once the window is up: the tips
    if (tips->isChecked())
        zb::platform::postMessage(m_handle, WM_SHOW_TIPS);
    // F1: the help of the focused control's context: the host's own pages,
    // or the pages of the running tool that claims the context; the help
    // contents when no page answers.
    auto *f1 = new QShortcut(QKeySequence(Qt::Key_F1), this);
    f1->setContext(Qt::ApplicationShortcut);
    connect(f1, &QShortcut::activated, this, &THostForm::HelpForFocus);
}

} // namespace zb::host
