/*
 * Shows the permissions of one FTP item, or of a group, as check boxes and turns the boxes back
 * into text. The caller first sets the name, path, date, time and size, then calls Execute, which
 * stores the text in m_attr, fills the form through SetVisibleButtons and AttrToForm, and after Ok
 * builds the result with FormToAttr. m_attr stays the reference throughout: it reloads the boxes
 * on a mode switch and tells FormToAttr which special bits to keep.
 */
#include "filemanager/dialogs/uFrm_ChangeAttr.h"

#include "platform/ui/PlainText.h"
#include "filemanager/controls/STSystemImageList.h"
#include "filemanager/dialogs/DialogButtons.h"

#include <QtWidgets/QCheckBox>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

Tfrm_FTPAttr *frm_FTPAttr = nullptr;

namespace {
// Groups and bits are listed in the order of the permission text, so box [g][b] stands for
// character g * 3 + b: group 1, bit 2 is character 5.
const char *const kGroupNames[] = {"O", "G", "E"};
const char *const kGroupCaptions[] = {" Owner ", " Group ", " Everyone "};
const char *const kBitNames[] = {"Read", "Write", "Execute"};
// Stored as the "tag" property of each box, from which FormToAttr picks the letter: 4 gives r, 2
// gives w, 1 gives x or the special bit.
const int kTags[] = {4, 2, 1};

QString padded(const QString &Attr)
{
    // Exactly nine characters come out, so indexes 0 to 8 are valid for any input: "rwx" becomes
    // "rwx------", and a longer text loses its tail.
    QString a = Attr.left(9);
    while (a.size() < 9)
        a += QLatin1Char('-');
    return a;
}

bool isSpecial(QChar c, int group)
{
    return group == 2 ? (c == u't' || c == u'T') : (c == u's' || c == u'S');
}
}

Tfrm_FTPAttr::Tfrm_FTPAttr(QWidget *AOwner) : QDialog(AOwner)
{
    setObjectName(QStringLiteral("frm_FTPAttr"));
    setWindowTitle(QStringLiteral("Change attributes"));
    resize(312, 177);
    auto *v = new QVBoxLayout(this);
    auto *top = new QGridLayout;
    m_icon = new QLabel(this);
    m_name = zb::platform::PlainLabel(this);
    QFont bold = m_name->font();
    bold.setBold(true);
    m_name->setFont(bold);
    m_path = new QLabel(this);
    m_path->setContentsMargins(20, 0, 0, 0);
    m_path->setTextFormat(Qt::PlainText);
    m_date = new QLabel(this);
    m_time = new QLabel(this);
    m_size = new QLabel(this);
    top->addWidget(m_icon, 0, 0);
    top->addWidget(m_name, 0, 1, 1, 3);
    top->addWidget(m_path, 1, 0, 1, 4);
    top->addWidget(new QLabel(QStringLiteral("Modified:"), this), 2, 0, 1, 2);
    top->addWidget(new QLabel(QStringLiteral("Size:"), this), 2, 2, 1, 2);
    top->addWidget(m_date, 3, 0);
    top->addWidget(m_time, 3, 1);
    top->addWidget(m_size, 3, 2, 1, 2);
    v->addLayout(top);
    auto *groups = new QHBoxLayout;
    for (int g = 0; g < 3; ++g) {
        auto *box = new QGroupBox(QLatin1String(kGroupCaptions[g]), this);
        box->setAlignment(Qt::AlignHCenter);
        auto *bl = new QVBoxLayout(box);
        for (int b = 0; b < 3; ++b) {
            auto *c = new QCheckBox(QLatin1String(kBitNames[b]), box);
            c->setObjectName(QStringLiteral("ch_%1_%2").arg(QLatin1String(kGroupNames[g]), QLatin1String(kBitNames[b])));
            c->setProperty("tag", kTags[b]);
            bl->addWidget(c);
            m_boxes[g][b] = c;
        }
        groups->addWidget(box);
    }
    v->addLayout(groups);
    m_subFolders = new QCheckBox(QStringLiteral("Process subfolders"), this);
    m_subFolders->setEnabled(false);
    m_inBackground = new QCheckBox(QStringLiteral("Process in background"), this);
    v->addWidget(m_subFolders);
    v->addWidget(m_inBackground);
    auto *buttons = zb::filemanager::addOkCancel(this);
    v->addWidget(buttons);
    // The clicked signal comes from the user's clicks, not from setChecked. m_groupArg keeps group
    // mode on when the caller asked for a group and this box is cleared again.
    connect(m_subFolders, &QCheckBox::clicked, this, [this] { SetVisibleButtons(m_subFolders->isChecked() || m_groupArg); });
}

void Tfrm_FTPAttr::SetFileName(const QString &v) { m_name->setText(v); if (m_remember) m_rName = v; }
QString Tfrm_FTPAttr::GetFileName() const { return m_name->text(); }
void Tfrm_FTPAttr::SetFilePath(const QString &v)
{
    // At the initial width of 312 the path gets 284 pixels; a longer one is cut with an ellipsis,
    // while m_rPath keeps the whole text.
    m_path->setText(m_path->fontMetrics().elidedText(v, Qt::ElideRight, std::max(40, width() - 28)));
    m_path->setToolTip(zb::platform::PlainToolTip(v)); // a path is text, whatever it holds
    if (m_remember)
        m_rPath = v;
}
QString Tfrm_FTPAttr::GetFilePath() const { return m_path->toolTip(); }
void Tfrm_FTPAttr::SetFileDate(const QString &v) { m_date->setText(v); if (m_remember) m_rDate = v; }
QString Tfrm_FTPAttr::GetFileDate() const { return m_date->text(); }
void Tfrm_FTPAttr::SetFileTime(const QString &v) { m_time->setText(v); if (m_remember) m_rTime = v; }
QString Tfrm_FTPAttr::GetFileTime() const { return m_time->text(); }
void Tfrm_FTPAttr::SetFileSize(const QString &v) { m_size->setText(v); if (m_remember) m_rSize = v; }
QString Tfrm_FTPAttr::GetFileSize() const { return m_size->text(); }

void Tfrm_FTPAttr::SetImages(const TdfsSystemImageList *List) { m_images = List; showIcon(); }
void Tfrm_FTPAttr::SetImageIndex(int Index) { m_imageIndex = Index; showIcon(); }

void Tfrm_FTPAttr::showIcon()
{
    if (m_images && m_imageIndex != -1 && !m_group)
        m_icon->setPixmap(m_images->Pixmap(m_imageIndex));
    else
        m_icon->clear();
}

void Tfrm_FTPAttr::AttrToForm(const QString &Attr, bool Group)
{
    const QString a = padded(Attr);
    for (int g = 0; g < 3; ++g) {
        for (int b = 0; b < 3; ++b) {
            QCheckBox *c = m_boxes[g][b];
            c->setTristate(Group);
            if (Group) {
                c->setCheckState(Qt::PartiallyChecked);
                continue;
            }
            // Read and write count as set for anything but "-". Execute needs x or the group's
            // lower-case special letter, so S or T leaves the box clear.
            const QChar ch = a[g * 3 + b];
            bool on;
            if (b < 2)
                on = ch != u'-';
            else
                on = ch == u'x' || (g < 2 && ch == u's') || (g == 2 && ch == u't');
            c->setCheckState(on ? Qt::Checked : Qt::Unchecked);
        }
    }
}

QString Tfrm_FTPAttr::FormToAttr() const
{
    const QString original = padded(m_attr);
    QString out;
    for (int g = 0; g < 3; ++g)
        for (int b = 0; b < 3; ++b) {
            const QCheckBox *c = m_boxes[g][b];
            switch (c->checkState()) {
            case Qt::Unchecked:
                // Clearing execute keeps the special bit as a capital: "rwsr-xr-x" with the
                // owner's execute box cleared yields "rwSr-xr-x".
                out += b == 2 && isSpecial(original[g * 3 + 2], g) ? original[g * 3 + 2].toUpper() : QChar(u'-');
                break;
            case Qt::PartiallyChecked:
                out += QLatin1Char('?');
                break;
            case Qt::Checked: {
                const int tag = c->property("tag").toInt();
                if (tag == 1 && isSpecial(original[g * 3 + 2], g))
                    out += original[g * 3 + 2].toLower();
                else
                    out += QLatin1Char(tag == 4 ? 'r' : tag == 2 ? 'w' : 'x');
                break;
            }
            }
        }
    return out;
}

void Tfrm_FTPAttr::SetVisibleButtons(bool Group)
{
    // Stops the setters below from copying the group placeholders over the remembered values,
    // which the single-file branch needs to restore the labels.
    m_remember = false;
    m_group = Group;
    m_inBackground->setVisible(Group);
    if (Group) {
        SetFilePath(QString());
        SetFileName(QStringLiteral("Group of files"));
        SetFileDate(QStringLiteral("??:??:??"));
        SetFileTime(QStringLiteral("??:??"));
        SetFileSize(QStringLiteral("????????"));
    } else {
        SetFileName(m_rName);
        SetFilePath(m_rPath);
        SetFileDate(m_rDate);
        SetFileTime(m_rTime);
        SetFileSize(m_rSize);
    }
    showIcon();
    AttrToForm(m_attr, Group);
    update();
}

bool Tfrm_FTPAttr::Execute(QString &Attr, bool Group, bool &InThread, bool &SubFolders)
{
    m_attr = Attr;
    m_groupArg = Group;
    // SubFolders comes in as permission to offer the box and goes out as its state; on Cancel no
    // argument changes.
    m_subFolders->setEnabled(SubFolders);
    SetVisibleButtons(Group);
    if (exec() != QDialog::Accepted)
        return false;
    Attr = FormToAttr();
    SubFolders = m_subFolders->isChecked();
    // The background box is hidden for a single file but may still be checked, so its state counts
    // only for a group or for subfolders.
    InThread = (SubFolders || Group) && m_inBackground->isChecked();
    return true;
}
