/*
 * Loads and stores one uploader profile as single registry values under the profile's key, and
 * derives a default host name from a web address. LoadSite empties the text fields of Site and
 * lets ReadSite fill the record; there a small reader takes each stored value or falls back to a
 * default. SaveSite runs WriteSite through WriteLocked, which writes Site back under the same
 * value names. Both directions share the Site member, so a caller loads, changes Site and then
 * saves. Exceptions raised while reading or writing are replaced by one fixed message for each
 * direction.
 */
#include "tools/uploader/engine/UploaderProfiler.h"

#include "platform/registry/Registry.h"
#include "shared/zbcommon/MaxSUtils.h"
#include "shared/zbcommon/uVarRegistry.h"

#include <algorithm>

using zb::platform::RegKey;
using zb::platform::RegType;
using zb::platform::Registry;

namespace {

const char kReadError[] = "Error on read profile !!!";
const char kSaveError[] = "Error on save profile";

// A value stored with another type than its field's is a damaged profile,
// as a failing read of the registry class would tell.
void checkType(const RegKey &Key, const QString &Name, RegType Type)
{
    if (Key.valueType(Name) != Type)
        throw ERegistryException(QStringLiteral("Invalid data type for '%1'").arg(Name).toStdString());
}

// Pairs each read with a fallback: a missing value gives the default, while a present value of the
// wrong type raises through checkType. It keeps only a reference to the key, so the key must
// outlive it.
class Reader
{
public:
    explicit Reader(const RegKey &Key) : m_key(Key) {}
    bool exists(const QString &Name) const
    {
        bool missing = false;
        return DataExists(m_key, Name, missing) >= 0;
    }
    void text(const QString &Name, QString &Field, const QString &Default) const
    {
        if (!exists(Name)) {
            // The default stands in for a missing value only. A stored empty string is kept, so a
            // mask the user cleared does not turn back into "*.bak" on the next load.
            Field = Default;
            return;
        }
        checkType(m_key, Name, RegType::Sz);
        Field = m_key.readString(Name);
    }
    void flag(const QString &Name, bool &Field, bool Default) const
    {
        if (!exists(Name)) {
            Field = Default;
            return;
        }
        checkType(m_key, Name, RegType::Dword);
        // Any nonzero number counts as true, not just 1.
        Field = m_key.readDword(Name) != 0;
    }
    void number(const QString &Name, std::int32_t &Field, std::int32_t Default) const
    {
        if (!exists(Name)) {
            Field = Default;
            return;
        }
        checkType(m_key, Name, RegType::Dword);
        // The registry holds the number unsigned, and the cast restores the sign: -1 is written as
        // 4294967295 and comes back as -1.
        Field = std::int32_t(m_key.readDword(Name));
    }

private:
    const RegKey &m_key;
};

} // namespace

void TUploaderSiteRec::ClearTexts()
{
    Host_Name.clear();
    User_Name.clear();
    Password.clear();
    Host_Port.clear();
    FTPStartDir.clear();
    LocalStartDir.clear();
    LocalStartBuf.clear();
    // The length goes together with the bytes, since HasStartBlock looks at both.
    LocalStartLen = 0;
    FTPIgnoreMask.clear();
    LocalIgnoreMask.clear();
    FTPShowMask.clear();
    LocalShowMask.clear();
}

QString UploaderDefaultHostName(const QString &SiteAddress)
{
    QStringView rest = QStringView(SiteAddress).trimmed();
    // A scheme is letters, digits, "+", "-" and "." before "://", starting
    // with a letter: "://" further on (a redirect parameter) is none.
    if (const qsizetype scheme = rest.indexOf(QLatin1String("://")); scheme > 0) {
        const QStringView name = rest.left(scheme);
        const bool isScheme = name.front().isLetter()
            && std::all_of(name.begin(), name.end(), [](QChar c) {
                   return (c.isLetterOrNumber() && c.unicode() < 128) || c == u'+' || c == u'-' || c == u'.';
               });
        if (isScheme)
            rest = rest.mid(scheme + 3);
    }
    // The earliest of "/", "?" and "#" ends the host part; a missing one counts as the full length
    // so that it never wins. This has to come before the next cuts, or an "@" or ":" in the path
    // or query would be taken for a log-on or a port.
    const qsizetype end = std::min({rest.indexOf(u'/') >= 0 ? rest.indexOf(u'/') : rest.size(),
                                    rest.indexOf(u'?') >= 0 ? rest.indexOf(u'?') : rest.size(),
                                    rest.indexOf(u'#') >= 0 ? rest.indexOf(u'#') : rest.size()});
    rest = rest.left(end);
    // The last "@" is the divider, so a log-on that itself contains "@" is still cut whole.
    if (const qsizetype at = rest.lastIndexOf(u'@'); at >= 0)
        rest = rest.mid(at + 1);
    // Bracketed addresses are handled before the port cut because they contain colons themselves:
    // "[::1]:21" gives "::1". Without a closing bracket the name is empty.
    if (rest.startsWith(u'[')) {
        const qsizetype close = rest.indexOf(u']');
        return close > 0 ? rest.mid(1, close - 1).toString() : QString();
    }
    if (const qsizetype port = rest.indexOf(u':'); port >= 0)
        rest = rest.left(port);
    return rest.toString();
}

QString UploaderPluginRoot(const QString &ProjectsRoot, const QString &SiteID)
{
    // The separator is always added, so ProjectsRoot must come without a trailing backslash.
    return ProjectsRoot + QLatin1Char('\\') + SiteID + QStringLiteral("\\Uploader");
}

TUploaderProfiler::TUploaderProfiler(TProfilesProvider *Provider, const QString &Root) : TProfiler(Provider)
{
    SetRoot(Root);
}

void TUploaderProfiler::LoadSite(const QString &ProfileName, const THostConfiguration &General,
                                 const QString &SiteAddress)
{
    // Clearing first means that an early return or an exception in ReadSite cannot leave the
    // previous profile's host or password in Site.
    Site.ClearTexts();
    ReadSite(ProfileName, General, SiteAddress);
}

void TUploaderProfiler::ReadOptions(const QString &ProfileName)
{
    LoadSite(ProfileName, THostConfiguration(), QString());
}

void TUploaderProfiler::ReadSite(const QString &ProfileName, const THostConfiguration &General,
                                 const QString &SiteAddress)
{
    TUploaderSiteRec &s = Site;
    try {
        const RegKey key = Registry::currentUser().openKey(ProfilesKey() + QLatin1Char('\\') + ProfileName, true);
        // Without a valid key none of the defaults below are applied, so the text fields stay
        // empty as LoadSite left them.
        if (!key.isValid())
            return;
        const Reader r(key);
        r.text(QStringLiteral("Host_Name"), s.Host_Name, UploaderDefaultHostName(SiteAddress));
        r.flag(QStringLiteral("UserHome"), s.UserHome, true);
        r.text(QStringLiteral("User_Name"), s.User_Name, QString());
        r.text(QStringLiteral("Password"), s.Password, QString());
        r.flag(QStringLiteral("SeaPassword"), s.SeaPassword, false);
        r.text(QStringLiteral("FTPStartDir"), s.FTPStartDir, QStringLiteral("/"));
        r.text(QStringLiteral("LocalStartDir"), s.LocalStartDir, QStringLiteral("c:\\"));
        // Reset here so that the block is set only when both of its values are present and agree.
        s.LocalStartBuf.clear();
        s.LocalStartLen = 0;
        if (r.exists(QStringLiteral("LocalStartBuf")) && r.exists(QStringLiteral("LocalStartLen"))) {
            std::int32_t len = 0;
            r.number(QStringLiteral("LocalStartLen"), len, 0);
            checkType(key, QStringLiteral("LocalStartBuf"), RegType::Binary);
            const QByteArray block = key.readBinary(QStringLiteral("LocalStartBuf"));
            // The block is as long as the length says; a shorter stored value
            // (or a negative length) leaves no block rather than bytes that
            // were never written.
            if (len > 0 && block.size() >= len) {
                // Surplus bytes are dropped: a length of 10 with 12 stored bytes keeps the first
                // 10, so the buffer's size always equals LocalStartLen after a load.
                s.LocalStartBuf = block.left(len);
                s.LocalStartLen = len;
            }
        }
        // The results of these two reads are overwritten just below, but a stored value of the
        // wrong type still makes the load fail.
        r.flag(QStringLiteral("FTPSaveDir"), s.FTPSaveDir, true);
        r.flag(QStringLiteral("LocalSaveDir"), s.LocalSaveDir, true);
        // The panels' folders are always remembered, whatever was stored.
        s.FTPSaveDir = true;
        s.LocalSaveDir = true;
        r.text(QStringLiteral("FTPIgnoreMask"), s.FTPIgnoreMask, QStringLiteral("*.bak"));
        r.text(QStringLiteral("LocalIgnoreMask"), s.LocalIgnoreMask, QString());
        r.text(QStringLiteral("FTPShowMask"), s.FTPShowMask, QString());
        r.text(QStringLiteral("LocalShowMask"), s.LocalShowMask, QString());
        r.text(QStringLiteral("Host_Port"), s.Host_Port, QStringLiteral("ftp"));
        r.number(QStringLiteral("Host_TimeOut"), s.Host_TimeOut, General.Timeout);
        r.flag(QStringLiteral("PassiveMode"), s.PassiveMode, true);
        r.flag(QStringLiteral("AutoLogon"), s.AutoLogon, false);
        r.flag(QStringLiteral("ShowDriveBar"), s.ShowDriveBar, true);
        r.flag(QStringLiteral("ShowCommandBar"), s.ShowCommandBar, true);
        r.flag(QStringLiteral("ShowPanelsBar"), s.ShowPanelsBar, true);
        r.flag(QStringLiteral("First"), s.First, true);
    } catch (const std::exception &) {
        // Fields read before the failure keep their new values, so Site may be only partly filled
        // when this is raised.
        throw ERegistryException(kReadError);
    }
}

void TUploaderProfiler::WriteSite(const QString &ProfileName)
{
    const TUploaderSiteRec &s = Site;
    try {
        const RegKey key = Registry::currentUser().openKey(ProfilesKey() + QLatin1Char('\\') + ProfileName, true);
        if (!key.isValid())
            return;
        // The value names and types here must match those in ReadSite. A name changed on one side
        // only would make the next load silently use the default, and a changed type would make it
        // fail.
        key.writeString(QStringLiteral("Host_Name"), s.Host_Name);
        key.writeString(QStringLiteral("User_Name"), s.User_Name);
        key.writeString(QStringLiteral("Password"), s.Password);
        key.writeBool(QStringLiteral("SeaPassword"), s.SeaPassword);
        key.writeBool(QStringLiteral("UserHome"), s.UserHome);
        key.writeBool(QStringLiteral("FTPSaveDir"), s.FTPSaveDir);
        key.writeBool(QStringLiteral("LocalSaveDir"), s.LocalSaveDir);
        key.writeString(QStringLiteral("FTPStartDir"), s.FTPStartDir);
        key.writeString(QStringLiteral("LocalStartDir"), s.LocalStartDir);
        if (s.HasStartBlock()) {
            // LocalStartLen must not exceed the size of the buffer: ReadSite discards a block that
            // is shorter than its stored length.
            key.writeDword(QStringLiteral("LocalStartLen"), quint32(s.LocalStartLen));
            key.writeBinary(QStringLiteral("LocalStartBuf"), s.LocalStartBuf.left(s.LocalStartLen));
        }
        key.writeString(QStringLiteral("FTPIgnoreMask"), s.FTPIgnoreMask);
        key.writeString(QStringLiteral("LocalIgnoreMask"), s.LocalIgnoreMask);
        key.writeString(QStringLiteral("FTPShowMask"), s.FTPShowMask);
        key.writeString(QStringLiteral("LocalShowMask"), s.LocalShowMask);
        key.writeString(QStringLiteral("Host_Port"), s.Host_Port);
        key.writeDword(QStringLiteral("Host_TimeOut"), quint32(s.Host_TimeOut));
        key.writeBool(QStringLiteral("PassiveMode"), s.PassiveMode);
        key.writeBool(QStringLiteral("AutoLogon"), s.AutoLogon);
        key.writeBool(QStringLiteral("ShowDriveBar"), s.ShowDriveBar);
        key.writeBool(QStringLiteral("ShowCommandBar"), s.ShowCommandBar);
        key.writeBool(QStringLiteral("ShowPanelsBar"), s.ShowPanelsBar);
        key.writeBool(QStringLiteral("First"), s.First);
    } catch (const std::exception &) {
        throw ERegistryException(kSaveError);
    }
}

void TUploaderProfiler::SaveSite(const QString &ProfileName)
{
    // WriteSite reports a failure by raising, and ShowError is passed along so that WriteLocked
    // can deliver the message.
    WriteLocked([&] { WriteSite(ProfileName); }, ShowError);
}
