/*
 * Fills a combo box with the profiles of one registry key and keeps m_names index for index with
 * its items, so the current index gives the selected profile's name. Adding and deleting go
 * through owner callbacks and then update both lists. Changing the index in code does not raise
 * activated, so those two paths call Change themselves, while loading a key and SetLastProfile
 * stay silent.
 */
#include "shared/zbcommon/forms/uProfileBox.h"

#include "shared/zbcommon/ServerComponents.h"

#include <QtWidgets/QApplication>

TProfileBox::TProfileBox(QWidget *parent) : QComboBox(parent), m_provider(new TTavrinProvider(this))
{
    setObjectName(QStringLiteral("ProfileBox"));
    setEditable(false);
    // Wide enough for the longest profile name (up to 320 pixels); its list
    // opens as wide as its names need.
    setSizeAdjustPolicy(QComboBox::AdjustToContents);
    setMaximumWidth(320);
    connect(this, &QComboBox::activated, this, [this] { Change(); }); // user choices only
}

TProfileBox::~TProfileBox() = default;

void TProfileBox::SetRegKey(const QString &Value)
{
    if (Value == m_regKey)
        return;
    m_regKey = Value;
    m_names.clear();
    clear();
    QStringList lines;
    // Set up before the lock call so that the list is unlocked even if that call throws; the
    // destructor swallows errors because an exception leaving it would end the program.
    struct Unlock
    {
        TTavrinProvider *provider;
        QString key;
        ~Unlock()
        {
            try {
                provider->UnLockProfilesList(key);
            } catch (...) {
            }
        }
    } unlock{m_provider, m_regKey};
    lines = m_provider->LockProfilesList(m_regKey, 0);
    for (const QString &line : lines) {
        const qsizetype eq = line.indexOf(u'=');
        m_names << (eq < 0 ? line : line.left(eq));
        addItem(eq < 0 ? QString() : line.mid(eq + 1));
    }
    // A combo box selects the first item added to it when empty; this undoes that.
    setCurrentIndex(-1);
}

void TProfileBox::AppendProfile(const QString &Description)
{
    const int existing = findText(Description, Qt::MatchFixedString); // without case
    if (existing < 0 && !Description.isEmpty()) {
        addItem(Description);
        setCurrentIndex(count() - 1);
        // The name must be in m_names before Change, which looks it up by the new index.
        m_names << DoAddProfile(m_regKey, Description);
        Change();
    } else {
        QApplication::beep();
        setCurrentIndex(Description.isEmpty() ? -1 : existing);
    }
}

QString TProfileBox::DoAddProfile(const QString &ARegKey, const QString &ADescription)
{
    QString name;
    if (OnAddProfile)
        OnAddProfile(this, ARegKey, ADescription, name);
    return name;
}

void TProfileBox::DeleteProfile()
{
    const int i = currentIndex();
    if (i >= 0 && i < m_names.size())
        DoDelProfile(m_regKey, currentText(), m_names.at(i));
}

void TProfileBox::DoDelProfile(const QString &ARegKey, const QString &ADescription, const QString &AName)
{
    if (!OnDelProfile || ADescription.compare(QLatin1String("default"), Qt::CaseInsensitive) == 0) {
        QApplication::beep(); // that profile cannot be deleted
        return;
    }
    bool allow = false;
    OnDelProfile(this, ARegKey, ADescription, AName, allow);
    if (!allow)
        return;
    // Read again because the handler may have altered the box. AName can refer into m_names, so it
    // must not be used after removeAt.
    const int i = currentIndex();
    if (i < 0 || i >= count())
        return;
    m_names.removeAt(i);
    removeItem(i);
    // Selects the profile that moved into the gap, or else the new last one: of three, deleting
    // index 2 selects min(2, 1) = 1.
    setCurrentIndex(count() == 0 ? -1 : std::min(i, count() - 1));
    Change();
}

QString TProfileBox::GetLastProfile() const
{
    const int i = currentIndex();
    return i >= 0 && i < m_names.size() ? m_names.at(i) : QString();
}

void TProfileBox::SetLastProfile(const QString &Name)
{
    for (int i = 0; i < m_names.size(); ++i) {
        if (m_names.at(i).compare(Name, Qt::CaseInsensitive) == 0) {
            setCurrentIndex(i);
            return;
        }
    }
}

void TProfileBox::Change()
{
    if (OnChange)
        OnChange(this);
    if (count() > 0 && OnChangeProfile)
        OnChangeProfile(this, GetLastProfile());
}
