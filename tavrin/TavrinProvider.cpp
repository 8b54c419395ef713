// The module Tavrin: the host-configuration provider TavrinProvider. Values
// live in the registry store (HostConfigurationStore.h); one object per
// process is registered weakly as the running object, so every client of the
// process shares it and hears its events.
#include "tavrin/HostConfigurationStore.h"
#include "tavrin/ProfileLocks.h"

#include "platform/com/ComModule.h"
#include "platform/com/ConnectionPoint.h"
#include "platform/com/ErrorInfo.h"
#include "platform/com/RunningObjectTable.h"
#include "platform/core/CorePath.h"

#include <QtCore/QFile>

namespace zb::tavrin {

namespace {

using namespace zb::platform;
using zb::com::ComError;

const QString kSource = QStringLiteral("tavrin.TavrinProvider");
// How long LockProfilesList waits for another thread before it fails: 30 seconds.
constexpr int kProfileLockTimeoutMs = 30000;

// A profile or key name that stays one registry key and one "name=" line.
bool isKeyName(const QString &name)
{
    if (name.isEmpty() || name.size() > 128 || name.trimmed() != name)
        return false;
    // A backslash would lead into a nested key, and an equals sign would blur where the name ends
    // in the "name=description" lines of LockProfilesList. Characters below the space, such as
    // line breaks, would split such a line.
    for (QChar c : name)
        if (c == u'\\' || c == u'=' || c.unicode() < u' ')
            return false;
    return true;
}

// Throws instead of returning a code, so call it inside a body run by safeCall.
void checkKeyName(const QString &name)
{
    if (!isKeyName(name))
        throw ComError(E_INVALIDARG, QStringLiteral("Invalid profile name \"%1\"").arg(name));
}

// Refuses only a key without any part, such as "" or "\\"; otherwise the profiles key would hang
// directly under the root.
void checkRegKey(const QString &regKey)
{
    const QStringList parts = regKey.split(u'\\', Qt::SkipEmptyParts);
    if (parts.isEmpty())
        throw ComError(E_INVALIDARG, QStringLiteral("Invalid registry key \"%1\"").arg(regKey));
}

QString profilesKey(const QString &regKey)
{
    return regKey + QStringLiteral("\\Profiles");
}

// The general settings profile's key; an empty name means "default".
RegKey generalProfile(const QString &name, bool create)
{
    // The replacement comes before the check, because checkKeyName refuses an empty name.
    const QString n = name.isEmpty() ? QStringLiteral("default") : name;
    checkKeyName(n);
    return openRegKey(RegRoot::CurrentUser, profilesKey(kRegVistrelRoot) + u'\\' + n, create);
}

// Gives an empty text when the name is empty or the file cannot be opened, so a header or footer
// whose file is gone comes out blank and raises no error.
QString fileText(const QString &fileName)
{
    QFile f(fileName);
    if (fileName.isEmpty() || !f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll());
}

} // namespace

class TavrinProviderObject final
    : public zb::com::ComObject<TavrinProviderObject, ITavrinProvider, zb::com::IConnectionPointContainer>
{
public:
    TavrinProviderObject()
    {
        // A weak registration holds no reference, so the object still ends when its last client
        // releases it.
        zb::com::RegisterActiveObject(static_cast<ITavrinProvider *>(this), CLASS_TavrinProvider,
                                      zb::com::ACTIVEOBJECT_WEAK, &m_rotCookie);
    }
    ~TavrinProviderObject() override
    {
        // The weak entry does not keep the object alive, so it must be taken out before the object
        // is gone. A cookie of 0 means there is nothing to revoke.
        if (m_rotCookie)
            zb::com::RevokeActiveObject(m_rotCookie);
    }

    // ---- IConnectionPointContainer
    HRESULT EnumConnectionPoints(QList<zb::com::ComPtr<zb::com::IConnectionPoint>> *out) override
    {
        return m_points.enumerate(out);
    }
    HRESULT FindConnectionPoint(const QUuid &iid, zb::com::IConnectionPoint **out) override
    {
        return m_points.find(iid, out);
    }

    // ---- ITavrinProvider
    HRESULT ReadUser(TUserInfo *Value) override
    {
        return call([&] { *Value = readUser(); }, Value);
    }
    HRESULT WriteUser(const TUserInfo &Value) override
    {
        return zb::com::safeCall(kSource, [&] {
            writeUser(Value);
            // Fired only after the write has returned; an exception from writeUser skips the
            // event.
            m_events.fire([](ITavrinProviderEvents *s) { s->OnUserChange(); });
        });
    }
    HRESULT Get_CorePath(QString *Value) override { return text(Value, [] { return corePath(); }); }
    HRESULT Get_RegVistrelRoot(QString *Value) override { return text(Value, [] { return kRegVistrelRoot; }); }
    HRESULT Get_RegHost(QString *Value) override { return text(Value, [] { return kRegHost; }); }
    HRESULT Get_RegUser(QString *Value) override { return text(Value, [] { return kRegUser; }); }
    HRESULT Get_RegCore(QString *Value) override { return text(Value, [] { return kRegCore; }); }
    HRESULT Get_RegProjects(QString *Value) override { return text(Value, [] { return kRegProjects; }); }

    HRESULT ReadVistrelProfile(const QString &Name, THostConfiguration *Value) override
    {
        // Opened without creating, so reading a profile that was never saved leaves the registry
        // as it was and yields the defaults.
        return call([&] { *Value = readHostConfiguration(generalProfile(Name, false)); }, Value);
    }
    HRESULT WriteVistrelProfile(const QString &Name, const THostConfiguration &Value) override
    {
        return zb::com::safeCall(kSource, [&] {
            writeHostConfiguration(generalProfile(Name, true), Value);
            m_events.fire([](ITavrinProviderEvents *s) { s->OnGeneralChange(); });
        });
    }

    HRESULT AddProfile(const QString &RegKey, const QString &Description, QString *Name) override
    {
        return call([&] {
            checkRegKey(RegKey);
            const zb::platform::RegKey profiles = openRegKey(RegRoot::CurrentUser, profilesKey(RegKey), true);
            // The description doubles as the key name when it is a legal name and still free.
            // Otherwise the first free "ProfileN" is taken: for "A=B" with Profile1 already
            // present, the loop tries Profile1, then settles on Profile2. The full description is
            // stored as a value either way.
            QString name = Description;
            if (!isKeyName(name) || profiles.keyExists(name)) {
                int n = 1;
                do
                    name = QStringLiteral("Profile%1").arg(n++);
                while (profiles.keyExists(name));
            }
            profiles.openKey(name, true).writeString(QStringLiteral("Description"), Description);
            *Name = name;
        }, Name);
    }
    HRESULT DelProfile(const QString &RegKey, const QString &Name) override
    {
        // Kept outside the body because the body returns nothing: S_FALSE reports that there was
        // no such profile to delete, which is not an error. A failure code from safeCall takes
        // precedence over it.
        HRESULT result = S_OK;
        const HRESULT hr = zb::com::safeCall(kSource, [&] {
            checkRegKey(RegKey);
            checkKeyName(Name);
            const zb::platform::RegKey profiles = openRegKey(RegRoot::CurrentUser, profilesKey(RegKey));
            if (!profiles.isValid() || !profiles.deleteKey(Name))
                result = S_FALSE;
        });
        return FAILED(hr) ? hr : result;
    }
    HRESULT LockProfilesList(const QString &RegKey, std::int32_t Flag, QStringList *List) override
    {
        // On success the lock stays held after the return, and it belongs to the calling thread.
        // That thread must call UnLockProfilesList once for each successful call, since nested
        // calls add up.
        return call([&] {
            checkRegKey(RegKey);
            if (!lockProfilesList(RegKey, kProfileLockTimeoutMs))
                throw ComError(E_FAIL, QStringLiteral("The profile list of \"%1\" is locked").arg(RegKey));
            List->clear();
            try {
                const zb::platform::RegKey profiles = openRegKey(RegRoot::CurrentUser, profilesKey(RegKey));
                for (const QString &name : profiles.keyNames()) {
                    // A profile without a description is listed under its own name, for example
                    // "default=default".
                    const QString description =
                        profiles.openKey(name).readString(QStringLiteral("Description"));
                    *List << name + u'=' + (description.isEmpty() ? name : description);
                }
            } catch (...) {
                unlockProfilesList(RegKey); // the caller unlocks only after a successful lock
                throw;
            }
            Q_UNUSED(Flag); // reading and adding take the same lock
        }, List);
    }
    HRESULT UnLockProfilesList(const QString &RegKey) override
    {
        return zb::com::safeCall(kSource, [&] { unlockProfilesList(RegKey); });
    }

    HRESULT Get_LastProfile(QString *Value) override
    {
        return text(Value, [] {
            const QString name = openRegKey(RegRoot::CurrentUser, kRegCore).readString(QStringLiteral("LastProfile"));
            return name.isEmpty() ? QStringLiteral("default") : name;
        });
    }
    HRESULT Set_LastProfile(const QString &Value) override
    {
        return zb::com::safeCall(kSource, [&] {
            // An empty name is refused here, although ReadVistrelProfile and WriteVistrelProfile
            // take it to mean "default".
            checkKeyName(Value);
            openRegKey(RegRoot::CurrentUser, kRegCore, true).writeString(QStringLiteral("LastProfile"), Value);
            // Switching the profile changes what the logo, header and footer getters return, so
            // clients get the same event as for an edited profile.
            m_events.fire([](ITavrinProviderEvents *s) { s->OnGeneralChange(); });
        });
    }

    HRESULT Get_CSSFilename(QString *Value) override
    {
        return text(Value, [] {
            const QString own = openRegKey(RegRoot::CurrentUser, kRegCore).readString(QStringLiteral("CSSFilename"));
            // The explicit QString gives both branches one type even where Qt's + yields a
            // string-builder expression.
            return own.isEmpty() ? QString(corePath() + QStringLiteral("/Templates/report.css")) : own;
        });
    }
    HRESULT Get_LogoFilename(QString *Value) override
    {
        return text(Value, [this] {
            // The settings are read from the registry on each call and not cached, so a change
            // shows at the next call.
            const THostConfiguration c = current();
            if (c.UseLogo && !c.LogoFile.isEmpty())
                return c.LogoFile;
            return QString(corePath() + QStringLiteral("/Templates/logo.png"));
        });
    }
    HRESULT Get_Header(QString *Value) override
    {
        return text(Value, [this] {
            const THostConfiguration c = current();
            if (!c.UseHeader)
                return QString();
            // HeaderText has two roles: a file name when HeaderFromFile is set, otherwise the
            // header itself.
            return c.HeaderFromFile ? fileText(c.HeaderText) : c.HeaderText;
        });
    }
    HRESULT Get_Footer(QString *Value) override
    {
        return text(Value, [this] {
            const THostConfiguration c = current();
            if (!c.UseFooter)
                return QString();
            // FooterText is likewise either a file name or the footer itself.
            return c.FooterFromFile ? fileText(c.FooterText) : c.FooterText;
        });
    }

private:
    // The pointer is tested before the body runs, because the bodies write through it without a
    // check of their own.
    template<typename F, typename Out>
    HRESULT call(F &&body, Out *out)
    {
        if (!out)
            return E_POINTER;
        return zb::com::safeCall(kSource, std::forward<F>(body));
    }
    // The assignment happens after get() has returned, so when get() throws, the caller's string
    // is unchanged.
    template<typename F>
    HRESULT text(QString *out, F &&get)
    {
        return call([&] { *out = get(); }, out);
    }
    // The general settings of the current profile.
    THostConfiguration current()
    {
        // The result code can be ignored: if the call fails, the name stays empty, isKeyName
        // rejects it and the defaults are used. The same test catches an illegal name in the
        // registry, which generalProfile would answer with an exception.
        QString last;
        Get_LastProfile(&last);
        return isKeyName(last) ? readHostConfiguration(generalProfile(last, false)) : defaultHostConfiguration();
    }

    // Must be declared before m_points, which is built from its address: members are constructed
    // in this order and destroyed in reverse.
    zb::com::ConnectionPoint<ITavrinProviderEvents> m_events{this};
    zb::com::ConnectionPointList m_points{&m_events};
    ULONG m_rotCookie = 0;
};

} // namespace zb::tavrin

namespace {

zb::com::ModuleDefinition definition()
{
    // "Both" is the COM threading model that allows creation in single-threaded and multithreaded
    // apartments alike.
    zb::com::ClassRegistration r(CLASS_TavrinProvider, QStringLiteral("Tavrin host-configuration provider"),
                                 QStringLiteral("tavrin.TavrinProvider"), QStringLiteral("Both"));
    r.typeLib = LIBID_tavrin;
    r.version = QStringLiteral("1.0");
    return {{zb::com::classEntry<zb::tavrin::TavrinProviderObject>(r)}, {}, {}};
}

} // namespace

ZB_COM_MODULE(definition)
