#pragma once
// The data centre's commands: one handler per command name.
//
// A handler reads the request's fields and fills the answer; the frame
// (SessionStatus, SessionMessage, CommandConfirm) is written around its
// lines. A command that needs a session is answered with status 6 before its
// handler runs when the request carries no live "Tormel" session cookie; a
// secure-only command that came over plain HTTP, with status 2016.
// A name without an entry is answered with status 2001.

#include "testing/datacentre/WireForm.h"

#include <QtCore/QHash>

#include <functional>
#include <optional>

namespace zb::testing {

class Store;

struct CommandRequest
{
    QByteArray method;   // "GET" or "POST"
    QByteArray command;  // the "command" field
    WireFields fields;   // every field, "command", "client" and "language" included
    QByteArray session;  // value of the "Tormel" cookie, possibly empty
    bool secure = false; // arrived over TLS
    int maxRecords = 100000; // the most records (RECC) one command may carry
    std::optional<qint64> accountId; // the session's account when it is live

    QByteArray field(QByteArrayView name) const { return fieldValue(fields, name); }
    // The field percent-decoded (once), as UTF-8 text.
    QString fieldText(QByteArrayView name) const;
};

struct CommandContext
{
    const CommandRequest &request;
    CommandAnswer &answer;
    Store &store;
    // Set by a handler: the value of the session cookie to send; left empty,
    // no cookie is sent.
    QByteArray setSession;
};

using CommandHandler = std::function<void(CommandContext &)>;

struct CommandSpec
{
    bool needsSession = true;
    CommandHandler handler;
    // Carries a password or the cipher key: refused over plain HTTP.
    bool secureOnly = false;
};

class CommandTable
{
public:
    void add(const QByteArray &name, CommandSpec spec) { m_commands.insert(name, std::move(spec)); }
    const CommandSpec *find(const QByteArray &name) const
    {
        auto it = m_commands.constFind(name);
        return it == m_commands.cend() ? nullptr : &*it;
    }
    QList<QByteArray> names() const { return m_commands.keys(); }
    // Runs after every handler that ran (whatever status it set), with the
    // same context: the projects commands piggy-back change notices there.
    void setFinisher(CommandHandler finisher) { m_finisher = std::move(finisher); }
    const CommandHandler &finisher() const { return m_finisher; }

private:
    QHash<QByteArray, CommandSpec> m_commands;
    CommandHandler m_finisher;
};

// Session statuses of the wire form.
namespace status {
inline constexpr int ok = 0;
inline constexpr int wrongUser = 2;
inline constexpr int wrongLogin = 3;
inline constexpr int sessionClosed = 6;
inline constexpr int dataChanged = 7;
inline constexpr int unknownCommand = 2001;
inline constexpr int secureOnly = 2016;
inline constexpr int pageIdRange = 2017;
inline constexpr int tooManyRecords = 2019;
} // namespace status

// "open" (log-on with "user" and "password") and "close" (log-off).
void registerLogonCommands(CommandTable &table);
// The account's projects: folders, sites, page groups, pages, news, alerts,
// tracking scripts, passwords and page ids, with the change notices and list
// checksums of the synchronisation (ProjectsCommands.cpp). Extends "open".
void registerProjectsCommands(CommandTable &table);
// "searchq" from the authored keyword demo set (KeywordStore.h).
void registerKeywordCommands(CommandTable &table);

} // namespace zb::testing
