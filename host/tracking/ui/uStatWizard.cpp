#include "host/tracking/ui/uStatWizard.h"

#include "host/datas/HostServices.h"

#include <QtWidgets/QCheckBox>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QTextBrowser>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

namespace zb::host {

namespace {

struct PageText
{
    const char *tab;
    const char *header;
    const char *info;
};

const PageText kPages[] = {
    {"Passwords", "Set passwords to access Web analysis for this Site", "Set the Master and Guest Password."},
    {"Pages", "Point out Web pages you want to be tracked",
     "The Wizard will find and show all Web pages in the local copy of your site."},
    {"Names && Groups", "Give comprehensive names to pages and set content groups",
     "Friendly names and content groups will appear in Vistrel reports."},
    {"Exclusions", "Exclude your own visits to this site from statistics",
     "Specify your IP addresses and set a cookie on this computer."},
    {"Custom Tracking", "How to implement custom tracking",
     "Learn how to track dynamic pages, file downloads and cluster load balancing."},
    {nullptr, "Overview changes to Vistrel settings", ""},
};

const QString kFinishTail = QStringLiteral(
    "If you still want to change any other Web analysis options, press 'Previous'.\r\nPress 'Close' to exit this Wizard.");

} // namespace

TWizardPages::TWizardPages(QStackedWidget *Stack, QObject *parent) : QObject(parent), m_stack(Stack) {}

int TWizardPages::PageIndex() const
{
    return m_stack->currentIndex();
}

int TWizardPages::PageCount() const
{
    return m_stack->count();
}

bool TWizardPages::SetPageIndex(int Index)
{
    if (Index < 0 || Index >= PageCount())
        return false;
    if (Changing && !Changing(Index))
        return false;
    m_stack->setCurrentIndex(Index);
    if (Changed)
        Changed(Index);
    return true;
}

TfrmStatWizard::TfrmStatWizard(TSetup Setup, TCommunicate Communicate,
                               std::function<std::optional<TStatSite>()> ReadSite, QWidget *parent)
    : QDialog(parent), m_setup(std::move(Setup)), m_communicate(std::move(Communicate)),
      m_readSite(std::move(ReadSite))
{
    setObjectName(QStringLiteral("frmStatWizard"));
    setWindowTitle(QStringLiteral("Vistrel Activation Wizard"));
    setMinimumSize(725, 510);
    m_header = new QLabel(this);
    m_header->setObjectName(QStringLiteral("lbHeader"));
    m_info = new QLabel(this);
    m_info->setObjectName(QStringLiteral("lbInfo"));
    auto *tabs = new QHBoxLayout;
    for (int i = 0; i < 5; ++i) {
        auto *b = new QToolButton(this);
        b->setObjectName(QStringLiteral("tab%1").arg(i + 1));
        b->setText(QString::fromLatin1(kPages[i].tab));
        b->setToolTip(QString::fromLatin1(kPages[i].header));
        b->setCheckable(true);
        connect(b, &QToolButton::clicked, this, [this, b, i] { b->setChecked(m_pages->SetPageIndex(i)); });
        tabs->addWidget(b);
        m_tabs.append(b);
    }
    tabs->addStretch();

    m_stack = new QStackedWidget(this);
    m_pages = new TWizardPages(m_stack, this);

    // Passwords.
    auto *pass = new QWidget;
    auto *form = new QFormLayout(pass);
    m_change = new QToolButton(pass);
    m_change->setObjectName(QStringLiteral("btnChange"));
    m_change->setText(QStringLiteral("Change"));
    m_change->setCheckable(true);
    m_master = new QLineEdit(pass);
    m_master->setObjectName(QStringLiteral("edMaster"));
    m_master->setEchoMode(QLineEdit::Password);
    m_master->setText(m_setup.CurrentMaster);
    m_share = new QCheckBox(QStringLiteral("Share statistics on this site"), pass);
    m_share->setObjectName(QStringLiteral("chShare"));
    m_usePass = new QCheckBox(QStringLiteral("Use password"), pass);
    m_usePass->setObjectName(QStringLiteral("chUsePass"));
    m_guest = new QLineEdit(pass);
    m_guest->setObjectName(QStringLiteral("edGuest"));
    m_guest->setEchoMode(QLineEdit::Password);
    form->addRow(m_change, m_master);
    form->addRow(m_share);
    form->addRow(m_usePass, m_guest);
    if (m_setup.Guest) {
        for (QWidget *w : {static_cast<QWidget *>(m_change), static_cast<QWidget *>(m_master),
                           static_cast<QWidget *>(m_share), static_cast<QWidget *>(m_usePass),
                           static_cast<QWidget *>(m_guest)})
            w->hide();
        form->addRow(new QLabel(QStringLiteral("You must be the owner of this site to set or change the Master Password.")));
        form->addRow(new QLabel(QStringLiteral("You must be the owner of this site to share Web analysis for this Site "
                                               "with other users of Zembra, e.g. your colleagues.")));
    }
    connect(m_change, &QToolButton::toggled, this, [this](bool on) {
        m_change->setText(on ? QStringLiteral("Cancel") : QStringLiteral("Change"));
        if (on) {
            m_keptMaster = m_master->text();
        } else {
            m_master->setText(m_keptMaster);
        }
        updateButtons();
    });
    connect(m_share, &QCheckBox::toggled, this, [this](bool on) {
        if (!on)
            m_usePass->setChecked(false);
        updateButtons();
    });
    connect(m_usePass, &QCheckBox::toggled, this, &TfrmStatWizard::updateButtons);
    connect(m_master, &QLineEdit::textChanged, this, &TfrmStatWizard::updateButtons);
    connect(m_guest, &QLineEdit::textChanged, this, &TfrmStatWizard::updateButtons);
    m_stack->addWidget(pass);
    for (int i = pgPages; i < pgFinish; ++i)
        m_stack->addWidget(new QWidget);
    m_finish = new QTextBrowser;
    m_finish->setObjectName(QStringLiteral("reFinish"));
    m_stack->addWidget(m_finish);

    m_prev = new QPushButton(QStringLiteral("< &Previous"), this);
    m_next = new QPushButton(QStringLiteral("&Next >"), this);
    m_apply = new QPushButton(QStringLiteral("&Apply"), this);
    m_close = new QPushButton(QStringLiteral("&Close"), this);
    m_prev->setObjectName(QStringLiteral("btnPrev"));
    m_next->setObjectName(QStringLiteral("btnNext"));
    m_apply->setObjectName(QStringLiteral("btnApply"));
    m_close->setObjectName(QStringLiteral("btnClose"));
    connect(m_prev, &QPushButton::clicked, this, &TfrmStatWizard::Previous);
    connect(m_next, &QPushButton::clicked, this, &TfrmStatWizard::Next);
    connect(m_apply, &QPushButton::clicked, this, &TfrmStatWizard::Apply);
    connect(m_close, &QPushButton::clicked, this, &QDialog::reject);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    for (QPushButton *b : {m_prev, m_next, m_apply, m_close})
        buttons->addWidget(b);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_header);
    layout->addWidget(m_info);
    layout->addLayout(tabs);
    layout->addWidget(m_stack, 1);
    layout->addLayout(buttons);

    m_pages->Changing = [this](int i) { return changing(i); };
    m_pages->Changed = [this](int i) { changed(i); };
    ShowError = [this](const QString &text) { QMessageBox::critical(this, windowTitle(), text); };

    m_site = m_readSite();
    m_active = m_site && m_site->StatActive != 0;
    if (m_site) {
        m_share->setChecked(!m_site->StatLock);
        m_usePass->setChecked(!m_site->StatLock && !m_site->GuestPass.isEmpty());
        m_guest->setText(m_site->GuestPass);
        LoadIpFilter(m_site->IP_Filter, Singles, Ranges);
    }
    if (!m_active) {
        m_change->setChecked(true);
        m_change->setEnabled(false);
    }
    m_change->setEnabled(m_active && !m_setup.Guest);
    m_stack->setCurrentIndex(pgPass);
    changed(pgPass);
}

QString TfrmStatWizard::Header() const
{
    return m_header->text();
}

QString TfrmStatWizard::FinishText() const
{
    return m_finish->toPlainText();
}

void TfrmStatWizard::updateButtons()
{
    const bool masterSet = !IsBlank(m_master->text());
    m_master->setEnabled(m_change->isChecked());
    m_usePass->setEnabled(m_share->isChecked());
    m_guest->setEnabled(m_usePass->isChecked());
    bool next = masterSet;
    if (m_usePass->isChecked())
        next = masterSet && !m_guest->text().isEmpty();
    if (m_pages->PageIndex() == pgPass)
        m_next->setEnabled(next);
    m_apply->setEnabled(m_active && m_next->isEnabled() && m_pages->PageIndex() != pgFinish);
    for (int i = 1; i < m_tabs.size(); ++i)
        m_tabs[i]->setEnabled(m_active);
}

bool TfrmStatWizard::changing(int NewIndex)
{
    m_next->setEnabled(NewIndex < m_pages->PageCount() - 2);
    if (NewIndex == pgPages && !m_active) {
        if (!IsBlank(m_master->text()))
            activate();
        else
            ShowError(QStringLiteral("The password field mustn't be blank."));
        if (!m_active) {
            m_stack->setCurrentIndex(pgPass);
            changed(pgPass);
            return false;
        }
    }
    return true;
}

void TfrmStatWizard::changed(int NewIndex)
{
    m_header->setText(QString::fromLatin1(kPages[NewIndex].header));
    m_info->setText(QString::fromLatin1(kPages[NewIndex].info));
    for (int i = 0; i < m_tabs.size(); ++i)
        m_tabs[i]->setChecked(i == NewIndex);
    m_prev->setEnabled(NewIndex > 0);
    if (NewIndex == pgFinish) {
        m_apply->setEnabled(false);
        m_next->setEnabled(false);
        const QString name = FinishResourceName(ChangeFlags);
        const QStringList vars = TemplateVariables(m_setup.HomeFolder, m_setup.SiteURL);
        m_finish->setHtml(LoadRtfResource(name, name == QLatin1String("FINISH_NOTHING") ? QStringList() : vars)
                              .value_or(QString())
                          + QStringLiteral("<p>") + QString(kFinishTail).toHtmlEscaped().replace(QStringLiteral("\r\n"), QStringLiteral("<br>"))
                          + QStringLiteral("</p>"));
        ChangeFlags = 0;
        return;
    }
    updateButtons();
}

TStatSettingsInput TfrmStatWizard::settingsInput() const
{
    TStatSettingsInput in;
    in.Guest = m_setup.Guest;
    in.SiteID = m_setup.SiteID;
    in.Site = m_site;
    in.Share = m_share->isChecked();
    in.UsePassword = m_usePass->isChecked();
    in.GuestPassword = m_guest->text();
    in.TimeZoneBias = m_setup.TimeZoneBias;
    in.TimeZoneName = m_setup.TimeZoneName;
    in.ChangePressed = m_change->isChecked();
    in.MasterEdit = m_master->text();
    in.CurrentMaster = m_setup.CurrentMaster;
    in.IpFilter = BuildIpFilter(Singles, Ranges);
    in.CipherKey = m_setup.CipherKey;
    return in;
}

std::optional<QString> TfrmStatWizard::pageChanges() const
{
    return PageRows ? BuildPagesChanges(m_setup.SiteID, PageRows()) : std::nullopt;
}

void TfrmStatWizard::activate()
{
    if (const auto options = BuildSettingsChanges(settingsInput())) {
        try {
            m_communicate(QStringLiteral("active_stat /POST"), *options);
        } catch (const std::exception &e) {
            ShowError(QString::fromUtf8(e.what()));
        }
        m_site = m_readSite();
    }
    m_active = m_site && m_site->StatActive != 0;
    if (m_active) {
        m_setup.CurrentMaster = m_master->text();
        m_keptMaster = m_master->text();
        m_change->setChecked(false);
    }
    m_change->setEnabled(m_active && !m_setup.Guest);
    updateButtons();
}

void TfrmStatWizard::Next()
{
    m_pages->SetPageIndex(m_pages->PageIndex() + 1);
}

void TfrmStatWizard::Previous()
{
    m_pages->SetPageIndex(m_pages->PageIndex() - 1);
}

void TfrmStatWizard::Apply()
{
    m_apply->setEnabled(false);
    const bool wasActive = m_active;
    bool sent = false;
    try {
        if (const auto options = BuildSettingsChanges(settingsInput())) {
            m_communicate(QStringLiteral("active_stat /POST"), *options);
            m_change->setChecked(false);
            sent = true;
        }
        if (wasActive) {
            if (const auto options = pageChanges()) {
                const QString stamps = QStringLiteral("&stamp_pages=")
                                       + (SiteStamp ? SiteStamp(QStringLiteral("StampPages")) : QString())
                                       + QStringLiteral("&stamp_pgroups=")
                                       + (SiteStamp ? SiteStamp(QStringLiteral("StampPGroups")) : QString());
                m_communicate(QStringLiteral("save_pages /POST"), *options + stamps);
                sent = true;
            }
        }
    } catch (const std::exception &e) {
        ShowError(QString::fromUtf8(e.what()));
    }
    m_site = m_readSite();
    if (!sent)
        ChangeFlags = 0;
    m_stack->setCurrentIndex(pgFinish);
    changed(pgFinish);
}

} // namespace zb::host
