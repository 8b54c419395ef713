/*
 * Builds the about dialog in code and fills in the version texts once its labels exist. The
 * constructor lays out the picture, the product and contact groups, the legal note and the OK
 * button from top to bottom, then calls FormCreate, which reads the version record of a program
 * file and replaces the label's placeholder. The contact lines come from TMakerInfo. Clicks on the
 * picture arrive through an event filter, since a QLabel has no clicked signal, and leave the
 * dialog as ProgramIconClick.
 */
#include "host/ui/About.h"

#include "host/core/uCompileTime.h"

#include <QtCore/QFileInfo>
#include <QtCore/QLocale>
#include <QtGui/QMouseEvent>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

namespace zb::host {

QString TMakerInfo::name() { return QStringLiteral("Zembra Software Ltd."); }
QString TMakerInfo::address() { return QStringLiteral("12 Harbour Lane, Port Wessel, PW3 7QT"); }
QString TMakerInfo::phone() { return QStringLiteral("+1 555 0143 200"); }
QString TMakerInfo::email() { return QStringLiteral("support@zembra.test"); }
QString TMakerInfo::webSite() { return QStringLiteral("http://www.zembra.test/"); }

// With CustomizeWindowHint only the title bar is asked for, without a close button, so the dialog
// is left through OK or the Escape key.
TAboutBox::TAboutBox(QWidget *parent, const QString &programFile, const QString &revisionName)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setObjectName(QStringLiteral("AboutBox"));
    setWindowTitle(QStringLiteral("About Zembra"));
    setFixedSize(461, 474);

    auto *layout = new QVBoxLayout(this);

    auto *panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("Panel1"));
    // A child widget shows its parent's background unless auto-fill is on; the white set below
    // would not appear without this.
    panel->setAutoFillBackground(true);
    QPalette pal = panel->palette();
    pal.setColor(QPalette::Window, Qt::white);
    panel->setPalette(pal);
    auto *panelLayout = new QVBoxLayout(panel);
    m_picture = new QLabel(panel);
    m_picture->setObjectName(QStringLiteral("ProgramIcon"));
    m_picture->setAlignment(Qt::AlignCenter);
    m_picture->setPixmap(QPixmap(QStringLiteral(":/host/LOGO_SPLASH")).scaledToWidth(300, Qt::SmoothTransformation));
    m_picture->setCursor(Qt::PointingHandCursor);
    m_picture->installEventFilter(this);
    panelLayout->addWidget(m_picture);
    layout->addWidget(panel);

    auto *product = new QGroupBox(QStringLiteral("  Product Information  "), this);
    product->setObjectName(QStringLiteral("gbProduct"));
    auto *productLayout = new QVBoxLayout(product);
    // A placeholder: FormCreate replaces the whole text before the constructor returns.
    m_version = new QLabel(QStringLiteral("Version %d.%d (Build %d.%d) %s"), product);
    m_version->setObjectName(QStringLiteral("lbVersion"));
    productLayout->addWidget(m_version);
    layout->addWidget(product);

    auto *contact = new QGroupBox(QStringLiteral("  Contact Information  "), this);
    contact->setObjectName(QStringLiteral("gbContact"));
    auto *contactLayout = new QVBoxLayout(contact);
    for (const QString &line : QStringList{TMakerInfo::name(), TMakerInfo::address(), QStringLiteral("Phone: ") + TMakerInfo::phone(),
                                QStringLiteral("E-mail: ") + TMakerInfo::email()})
        contactLayout->addWidget(new QLabel(line, contact));
    layout->addWidget(contact);

    auto *legal = new QLabel(QStringLiteral("This program is protected by copyright law and international treaties. "
                                            "Unauthorized reproduction or distribution of this program, or any portion "
                                            "of it, may result in severe civil and criminal penalties."),
                             this);
    legal->setObjectName(QStringLiteral("lbLegal"));
    legal->setWordWrap(true);
    QFont small = legal->font();
    // Four fifths of the dialog's font: 10 points become 8.
    small.setPointSizeF(small.pointSizeF() * 0.8);
    legal->setFont(small);
    layout->addWidget(legal);

    auto *buttons = new QDialogButtonBox(this);
    auto *ok = buttons->addButton(QStringLiteral("&OK"), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("OKButton"));
    ok->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    layout->addWidget(buttons);

    // Last, because FormCreate writes into m_version.
    FormCreate(programFile, revisionName);
}

void TAboutBox::FormCreate(const QString &programFile, const QString &revisionName)
{
    // The link names the running executable, and canonicalFilePath resolves it to the real path.
    const QString file = programFile.isEmpty() ? QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath() : programFile;
    TFixedFileInfo record;
    GetFileVersionRecord(file, record);
    // Each arg() fills the lowest marker left, so 3, 2, 1, 45 and "Gold" give "Version 3.2 (Build
    // 1.45) Gold". The revision name goes in last: a percent sign in it cannot be taken for a
    // marker by a later arg().
    m_version->setText(QStringLiteral("Version %1.%2 (Build %3.%4) %5")
                           .arg(record.major()).arg(record.minor()).arg(record.release()).arg(record.build())
                           .arg(revisionName));
    const QDateTime built = CompileTime();
    m_version->setToolTip(QStringLiteral("Compiled %1").arg(QLocale::system().toString(built, QLocale::ShortFormat)));
}

bool TAboutBox::eventFilter(QObject *watched, QEvent *event)
{
    // The mouse button is not checked, so a right click counts too. Returning true keeps the
    // release from the label.
    if (watched == m_picture && event->type() == QEvent::MouseButtonRelease) {
        Q_EMIT ProgramIconClick();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace zb::host
