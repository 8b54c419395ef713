/*
 * Moves widget properties and extra named values into Name=Value lines and back, and checks that
 * input controls are filled. Save rebuilds m_lines from the widgets and then from m_values, and
 * GetText joins the result. SetText replaces m_lines and has Restore look each name up again. Both
 * kinds of value go through WriteString and ReadString, so the OnSaveProp and OnRestoreProp hooks
 * see them all. The validator shares only the by-name component lookup with the storage.
 */
#include "shared/zbcommon/forms/PropertiesStorage.h"

#include <QtCore/QRegularExpression>
#include <QtCore/QVariant>
#include <QtWidgets/QAbstractItemView>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QTextEdit>

namespace zb::common {

namespace {

QObject *findComponent(QObject *owner, const QString &name)
{
    // A null name would make findChild accept any child, so nameless requests end here.
    if (!owner || name.isEmpty())
        return nullptr;
    return owner->findChild<QObject *>(name);
}

} // namespace

// ---- TPropertiesStorage ---------------------------------------------------------------------

TPropertiesStorage::TPropertiesStorage(QObject *owner) : QObject(owner), m_owner(owner) {}

QStringList TPropertiesStorage::StoredProps() const
{
    QStringList out;
    for (const Entry &e : m_props)
        if (e.Component)
            out << e.Name;
    return out;
}

void TPropertiesStorage::setStoredProps(const QStringList &props)
{
    m_props.clear();
    for (const QString &name : props) {
        // Splits at the first dot: "Edit1.Text" has it at 5, giving component "Edit1" and property
        // "Text". An entry with no dot, or starting with one, is dropped.
        const qsizetype dot = name.indexOf(QLatin1Char('.'));
        if (dot <= 0)
            continue;
        QObject *component = findComponent(m_owner, name.left(dot));
        if (!component)
            continue;
        m_props.append({name, component, name.mid(dot + 1).toLatin1()});
    }
}

void TPropertiesStorage::Save()
{
    m_lines.clear();
    for (const Entry &e : m_props)
        if (e.Component)
            WriteString(QString(), e.Name, e.Component->property(e.Property.constData()).toString());
    for (TStoredValue &v : m_values) {
        // The event edits a copy, so its text reaches the written line while v.Value keeps what it
        // held, unless the handler changes v itself.
        QString value = v.Value;
        if (v.OnSave)
            v.OnSave(v, value);
        WriteString(QString(), v.Name, value);
    }
    if (OnAfterSave)
        OnAfterSave(this);
}

void TPropertiesStorage::Restore()
{
    for (const Entry &e : m_props) {
        if (!e.Component)
            continue;
        // The current value supplies both the fallback text for a name missing from m_lines and
        // the type that the text read must convert to.
        const QVariant old = e.Component->property(e.Property.constData());
        QVariant value = ReadString(QString(), e.Name, old.toString());
        // a value that does not convert to the property's type is ignored
        if (old.isValid() && value.convert(old.metaType()))
            e.Component->setProperty(e.Property.constData(), value);
    }
    for (TStoredValue &v : m_values) {
        QString value = ReadString(QString(), v.Name, v.Value);
        if (v.OnRestore)
            v.OnRestore(v, value);
        v.Value = value;
    }
    if (OnAfterRestore)
        OnAfterRestore(this);
}

QString TPropertiesStorage::GetText()
{
    Save();
    QString text;
    for (const QString &line : std::as_const(m_lines))
        text += line + m_delimiter;
    return text;
}

void TPropertiesStorage::SetText(const QString &Text)
{
    m_lines = Text.split(QRegularExpression(QStringLiteral("\r\n|\n|\r")), Qt::SkipEmptyParts);
    Restore();
}

// Appends without looking for an earlier line of that name; since ReadString takes the first
// match, a second line has no effect on reading.
void TPropertiesStorage::WriteString(const QString &Section, const QString &Ident, const QString &Value)
{
    QString value = Value;
    if (OnSaveProp)
        OnSaveProp(this, Section, Ident, value);
    m_lines << (Section.isEmpty() ? Ident : Section + QLatin1Char('.') + Ident) + QLatin1Char('=') + value;
}

QString TPropertiesStorage::ReadString(const QString &Section, const QString &Ident, const QString &Default) const
{
    const QString name = Section.isEmpty() ? Ident : Section + QLatin1Char('.') + Ident;
    QString value = Default;
    for (const QString &line : m_lines) {
        // Only the first "=" separates, so "Edit1.Text=a=b" yields the value "a=b"; a line without
        // one is skipped.
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq >= 0 && QString::compare(line.left(eq), name, Qt::CaseInsensitive) == 0) {
            value = line.mid(eq + 1);
            break;
        }
    }
    // Also runs when no line matched; the handler then sees Default.
    if (OnRestoreProp)
        OnRestoreProp(const_cast<TPropertiesStorage *>(this), Section, Ident, value);
    return value;
}

void TPropertiesStorage::Assign(const TPropertiesStorage &Other)
{
    m_lines = Other.m_lines;
    m_delimiter = Other.m_delimiter;
    // The copied entries still point at the components Other resolved, while m_owner and the
    // storage's own events stay as they are here.
    m_props = Other.m_props;
    m_values = Other.m_values;
}

TStoredValue *TPropertiesStorage::StoredValue(const QString &Name)
{
    for (TStoredValue &v : m_values)
        if (QString::compare(v.Name, Name, Qt::CaseInsensitive) == 0)
            return &v;
    return nullptr;
}

// ---- TFormValidator --------------------------------------------------------------------------

TFormValidator::TFormValidator(QObject *owner) : QObject(owner), m_owner(owner) {}

void TFormValidator::setComponentsList(const QStringList &names)
{
    m_list.clear();
    // Names are resolved now, so a component created later is found only when the list is set
    // again.
    for (const QString &name : names)
        m_list.append({name, findComponent(m_owner, name)});
}

QStringList TFormValidator::ComponentsList() const
{
    QStringList out;
    for (const auto &entry : m_list)
        out << entry.first;
    return out;
}

bool TFormValidator::IsFilled(QObject *Control)
{
    if (auto *e = qobject_cast<QLineEdit *>(Control))
        return !e->text().isEmpty();
    if (auto *m = qobject_cast<QPlainTextEdit *>(Control))
        return !m->toPlainText().isEmpty();
    if (auto *m = qobject_cast<QTextEdit *>(Control))
        return !m->toPlainText().isEmpty();
    if (auto *c = qobject_cast<QComboBox *>(Control))
        return !c->currentText().isEmpty();
    if (auto *l = qobject_cast<QListWidget *>(Control))
        return l->currentRow() > 0;
    return true;
}

bool TFormValidator::IsValid()
{
    bool valid = true;
    for (const auto &entry : m_list) {
        if (!entry.second)
            continue; // unknown or gone
        // The handler may overturn the verdict in either direction, and its answer decides whether
        // the loop goes on. The first failure ends it, so later controls get no event; an empty
        // list is valid.
        valid = IsFilled(entry.second);
        if (OnValidateComponent)
            OnValidateComponent(this, entry.second, valid);
        if (!valid)
            break;
    }
    return valid;
}

} // namespace zb::common
