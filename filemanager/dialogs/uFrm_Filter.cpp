/*
 * Lets the user type a file mask or pick an earlier one from a drop-down list, and remembers the
 * accepted masks. Execute fills the list from the registry store, or from a default file when
 * nothing is stored, then runs the dialog and, after Ok, appends the mask and saves the list. The
 * list widget itself holds the history between loading and saving, so what it contains is what
 * gets written.
 */
#include "filemanager/dialogs/uFrm_Filter.h"

#include "platform/ui/PlainText.h"
#include "filemanager/controls/uSTComboEdits.h"
#include "filemanager/dialogs/DialogButtons.h"
#include "platform/registry/Registry.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QSet>
#include <QtWidgets/QLabel>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QVBoxLayout>

#include <dlfcn.h>

#include <algorithm>

using zb::platform::RegRoot;
using zb::platform::RegistryStore;

Tfrm_Filter *frm_Filter = nullptr;

namespace {
QString s_defaultFolder;
const char *const kDefaultSection = "Tfrm_Filter";

QString packageFolder()
{
    if (!s_defaultFolder.isEmpty())
        return s_defaultFolder;
    Dl_info info{};
    // dladdr finds the library or executable that holds this very function, so the folder follows
    // the binary wherever it is installed.
    if (dladdr(reinterpret_cast<void *>(&packageFolder), &info) && info.dli_fname)
        return QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absolutePath();
    return QString();
}
}

void Tfrm_Filter::SetDefaultFilterFolder(const QString &Folder) { s_defaultFolder = Folder; }

QString Tfrm_Filter::StorageKey(const QString &Section)
{
    // An empty section falls back to the default one, giving a key that ends in
    // "FormStorage\Tfrm_Filter".
    return QStringLiteral("Software\\Zembra\\FormStorage\\")
           + (Section.isEmpty() ? QLatin1String(kDefaultSection) : Section);
}

Tfrm_Filter::Tfrm_Filter(QWidget *AOwner) : QDialog(AOwner)
{
    setObjectName(QStringLiteral("frm_Filter"));
    setWindowTitle(QStringLiteral("Pages filter"));
    resize(394, 100);
    auto *v = new QVBoxLayout(this);
    v->addWidget(new QLabel(QStringLiteral(" Current filter:"), this));
    m_current = zb::platform::PlainLabel(this);
    m_current->setFont(zb::filemanager::boldFont(m_current->font()));
    v->addWidget(m_current);
    v->addWidget(new QLabel(QStringLiteral(" Show page type"), this));
    m_edit = new TSTDropDownEdit(this);
    m_edit->setObjectName(QStringLiteral("edMask"));
    m_edit->AddButton(cbsDownArrow);
    // Created without a parent because the destructor deletes it explicitly.
    m_history = new QListWidget;
    m_history->setObjectName(QStringLiteral("lbHistory"));
    m_edit->SetPopupMinWidth(300);
    m_edit->SetPopupMinHeight(50);
    m_edit->SetPopupWidth(300);
    m_edit->SetPopupHeight(100);
    m_edit->SetPopupControl(m_history);
    // A click only copies the mask into the edit and closes the popup; the dialog stays open until
    // Ok or Cancel.
    connect(m_history, &QListWidget::itemClicked, this, [this](QListWidgetItem *item) {
        m_edit->setText(item->text());
        m_edit->Popup()->ClosePopup(false);
    });
    v->addWidget(m_edit);
    v->addWidget(zb::filemanager::addOkCancel(this));
}

// The edit shows the list in its popup but never owns it.
Tfrm_Filter::~Tfrm_Filter() { delete m_history; }

QString Tfrm_Filter::CurrentMaskText() const { return m_current->text(); }

void Tfrm_Filter::loadHistory(const QString &Section)
{
    QStringList items;
    auto key = RegistryStore::instance()->openKey(RegRoot::CurrentUser, StorageKey(Section));
    if (key.isValid()) {
        const int n = int(key.readDword(QStringLiteral("Count")));
        for (int i = 0; i < n; ++i)
            items << key.readString(QStringLiteral("Item%1").arg(i));
    }
    // A missing key and a stored count of 0 both end here, so the defaults apply in either case.
    if (items.isEmpty()) {
        QFile f(packageFolder() + QStringLiteral("/deffilter.txt"));
        if (f.open(QIODevice::ReadOnly | QIODevice::Text))
            for (const QByteArray &line : f.readAll().split('\n')) {
                const QString mask = QString::fromUtf8(line).trimmed();
                if (!mask.isEmpty())
                    items << mask;
            }
    }
    // Sorted, each mask once, both ignoring case.
    std::stable_sort(items.begin(), items.end(),
                     [](const QString &a, const QString &b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    // Comparing with the last kept mask is enough because sorting has put equal ones side by side.
    // The stable sort lets the earliest spelling win: "*.h" stored before "*.H" leaves "*.h".
    QStringList unique;
    for (const QString &m : items)
        if (unique.isEmpty() || unique.last().compare(m, Qt::CaseInsensitive) != 0)
            unique << m;
    m_history->clear();
    m_history->addItems(unique);
}

void Tfrm_Filter::saveHistory(const QString &Section)
{
    auto key = RegistryStore::instance()->openKey(RegRoot::CurrentUser, StorageKey(Section), true);
    if (!key.isValid())
        return;
    // Count limits what loadHistory reads. If a list of 5 is replaced by one of 3, Item3 and Item4
    // may remain in the key but are ignored.
    key.writeDword(QStringLiteral("Count"), quint32(m_history->count()));
    for (int i = 0; i < m_history->count(); ++i)
        key.writeString(QStringLiteral("Item%1").arg(i), m_history->item(i)->text());
}

bool Tfrm_Filter::Execute(const QString &Section, QString &Mask)
{
    m_current->setText(Mask);
    m_edit->setText(Mask);
    if (!Section.isEmpty())
        loadHistory(Section);
    // Cancel returns before Mask or the stored history is touched.
    if (exec() != QDialog::Accepted)
        return false;
    Mask = m_edit->text();
    // Added without a check for duplicates; a repeated mask is saved twice and merged by the next
    // loadHistory.
    m_history->addItem(Mask);
    saveHistory(Section);
    return true;
}
