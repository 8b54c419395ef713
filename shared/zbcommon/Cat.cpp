/*
 * Keeps the per-user list of plug-in classes in the registry, where a value's name carries the
 * identifier and its data stays empty. Both routines open the same key and convert through the
 * same GUID text form, so a name written by registering is parsed back when the list is read.
 */
#include "shared/zbcommon/Cat.h"

#include "platform/com/Unknown.h"
#include "platform/registry/Registry.h"

using namespace zb::platform;

int GetPluginClasses(QUuid *Classes, int Capacity)
{
    const RegKey key = openRegKey(RegRoot::CurrentUser, PLUGINS_KEY, true);
    if (!key.isValid())
        return 0;
    int count = 0;
    for (const QString &name : key.valueNames()) {
        // Tested before the name is parsed, so a malformed name beyond the last free slot raises
        // nothing, and a null Classes gives 0.
        if (count >= Capacity || !Classes)
            break; // the caller's table is full
        const QUuid id = zb::com::guidFromString(name);
        if (id.isNull())
            throw std::runtime_error("Invalid class string");
        Classes[count++] = id;
    }
    return count;
}

void RegisterAsPluginClass(const QUuid &ClassID, bool Register)
{
    const QString text = zb::com::guidToString(ClassID);
    try {
        const RegKey key = openRegKey(RegRoot::CurrentUser, PLUGINS_KEY, true);
        if (!key.isValid())
            throw std::runtime_error("Cannot open/create key");
        if (Register) {
            key.writeString(text, QString());
        } else if (!key.deleteValue(text)) {
            throw std::runtime_error("Cannot delete value");
        }
    } catch (const std::exception &e) {
        const QString format = Register
            ? QStringLiteral("Plugin %1 cannot registered\r\n%2\r\nPlease contact support team")
            : QStringLiteral("Plugin %1 cannot unregistered\r\n%2\r\nPlease contact support team");
        // Both texts go into one arg call, so a "%1" inside the cause is not taken for a
        // placeholder.
        throw std::runtime_error(format.arg(text, QString::fromUtf8(e.what())).toStdString());
    }
}
