/*
 * Asks the user for a name and a description of the problem and ends with the usual dialog result.
 * The constructor builds the form in code and fills in the name from the registry key given as
 * storageKey; done writes it back when the dialog is accepted. The description is not stored, so
 * it starts empty in each new dialog.
 */
#include "components/Quibb/uMail.h"

#include "platform/registry/Registry.h"

#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QFrame>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

namespace quibb {

namespace {
const QString kNameValue = QStringLiteral("edName.Text");
}

TfrmMail::TfrmMail(const QString &storageKey, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowSystemMenuHint | Qt::WindowContextHelpButtonHint | Qt::WindowCloseButtonHint),
      m_storageKey(storageKey)
{
    setObjectName(QStringLiteral("frmMail"));
    setWindowTitle(QString());
    resize(378, 360);

    auto *header = new QFrame;
    header->setAutoFillBackground(true);
    // A style without a selector also applies to child widgets, so the title gets the white ground
    // too.
    header->setStyleSheet(QStringLiteral("background: white;"));
    header->setFixedHeight(49);
    auto *title = new QLabel(QStringLiteral("Let our Support help you"), header);
    title->setStyleSheet(QStringLiteral("font-family: Tahoma; font-weight: bold; color: grey;"));
    auto *headerRow = new QHBoxLayout(header);
    headerRow->addWidget(title);
    // Stays hidden and out of headerRow, so it takes no room in the header.
    auto *info = new QLabel(QStringLiteral("info"), header);
    info->setObjectName(QStringLiteral("info"));
    info->hide();

    auto bold = [](const QString &text) {
        auto *l = new QLabel(text);
        l->setStyleSheet(QStringLiteral("font-weight: bold;"));
        l->setWordWrap(true);
        return l;
    };
    // The widgets from here on have no parent yet; the dialog takes them over once their layout is
    // added to its own.
    edName = new QLineEdit;
    edName->setObjectName(QStringLiteral("edName"));
    meMessage = new QPlainTextEdit;
    meMessage->setObjectName(QStringLiteral("meMessage"));
    meMessage->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto *note = new QLabel(QStringLiteral("To help us solve this problem, we attach a technical description to this "
                                           "support request (no confidential information) "));
    note->setWordWrap(true);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    buttons->addButton(QStringLiteral("&Help"), QDialogButtonBox::HelpRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto *line = new QFrame;
    line->setFrameShape(QFrame::HLine);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 8);
    layout->addWidget(header);
    auto *body = new QVBoxLayout;
    body->setContentsMargins(8, 4, 8, 0);
    body->addWidget(bold(QStringLiteral("Your first and last name")));
    body->addWidget(edName);
    body->addWidget(bold(QStringLiteral("Describe the problem you are experiencing. Please tell us what exactly you "
                                        "were doing when this problem occured and how often it happens")));
    // The stretch of 1 here and on body lets the message field take the extra height when the
    // dialog grows.
    body->addWidget(meMessage, 1);
    body->addWidget(note);
    body->addWidget(line);
    body->addWidget(buttons);
    layout->addLayout(body, 1);

    edName->setText(zb::platform::openRegKey(zb::platform::RegRoot::CurrentUser, m_storageKey).readString(kNameValue));
}

// OK, Cancel and the window's close button all end here, which makes this the one place to save
// the name. Cancelling leaves the stored name as it was.
void TfrmMail::done(int result)
{
    if (result == QDialog::Accepted)
        zb::platform::openRegKey(zb::platform::RegRoot::CurrentUser, m_storageKey, true).writeString(kNameValue, edName->text());
    QDialog::done(result);
}

} // namespace quibb
