// The log-on commands "open" and "close".
#include "testing/datacentre/CommandTable.h"
#include "testing/datacentre/Store.h"

namespace zb::testing {

QString CommandRequest::fieldText(QByteArrayView name) const
{
    return QString::fromUtf8(percentDecode(field(name)));
}

namespace {

void open(CommandContext &c)
{
    const QString user = c.request.fieldText("user").trimmed();
    const QString password = c.request.fieldText("password");
    const auto account = c.store.accountByEmail(user);
    if (!account) {
        c.answer.status = status::wrongUser;
        c.answer.message = QStringLiteral("Zembra doesn't know such user!");
        return;
    }
    if (account->password != password) {
        c.answer.status = status::wrongLogin;
        c.answer.message = QStringLiteral("You entered the incorrect password!");
        return;
    }
    // A log-on over a live session replaces it.
    if (!c.request.session.isEmpty())
        c.store.closeSession(c.request.session);
    c.setSession = c.store.openSession(account->id);
    c.answer.rights = account->rights;
    c.answer.set(QStringLiteral("timezone"), account->timeZone);
}

void close(CommandContext &c)
{
    // Closing a session that is already gone is not an error: the client
    // wants to be logged off, and it is.
    if (!c.request.session.isEmpty())
        c.store.closeSession(c.request.session);
}

} // namespace

void registerLogonCommands(CommandTable &table)
{
    table.add("open", {false, open, true}); // answers the cipher key
    table.add("close", {false, close});
}

} // namespace zb::testing
