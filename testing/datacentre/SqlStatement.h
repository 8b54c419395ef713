#pragma once
// A prepared statement of the data centre's store, for bulk work inside one
// Store::transaction (the raw connection it hands out). Errors throw
// StoreError with SQLite's text.

#include "testing/datacentre/Store.h"

#include <QtCore/QString>

#include <sqlite3.h>

namespace zb::testing {

class Statement
{
public:
    Statement(sqlite3 *db, const char *sql) : m_db(db)
    {
        if (sqlite3_prepare_v2(db, sql, -1, &m_st, nullptr) != SQLITE_OK)
            throw StoreError(sqlite3_errmsg(db));
    }
    ~Statement() { sqlite3_finalize(m_st); }
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;

    Statement &bind(int i, qint64 v)
    {
        sqlite3_bind_int64(m_st, i, v);
        return *this;
    }
    Statement &bind(int i, const QString &v)
    {
        const QByteArray b = v.toUtf8();
        sqlite3_bind_text(m_st, i, b.constData(), int(b.size()), SQLITE_TRANSIENT);
        return *this;
    }
    Statement &bindBlob(int i, const QByteArray &v)
    {
        sqlite3_bind_blob(m_st, i, v.constData(), int(v.size()), SQLITE_TRANSIENT);
        return *this;
    }
    Statement &bindBlob(int i, const void *data, size_t size)
    {
        sqlite3_bind_blob64(m_st, i, data, sqlite3_uint64(size), SQLITE_TRANSIENT);
        return *this;
    }
    // Runs a statement that answers no rows; the statement is reset for the
    // next binding. Answers the last inserted row id.
    qint64 run()
    {
        if (sqlite3_step(m_st) != SQLITE_DONE)
            throw StoreError(sqlite3_errmsg(m_db));
        sqlite3_reset(m_st);
        return sqlite3_last_insert_rowid(m_db);
    }
    // Steps to the next row: false when there is none (the statement is then
    // reset for the next binding).
    bool next()
    {
        const int rc = sqlite3_step(m_st);
        if (rc == SQLITE_ROW)
            return true;
        sqlite3_reset(m_st);
        if (rc != SQLITE_DONE)
            throw StoreError(sqlite3_errmsg(m_db));
        return false;
    }
    qint64 integer(int column) const { return sqlite3_column_int64(m_st, column); }
    QString text(int column) const
    {
        const auto *p = reinterpret_cast<const char *>(sqlite3_column_text(m_st, column));
        return p ? QString::fromUtf8(p, sqlite3_column_bytes(m_st, column)) : QString();
    }
    QByteArray blob(int column) const
    {
        const auto *p = static_cast<const char *>(sqlite3_column_blob(m_st, column));
        return p ? QByteArray(p, sqlite3_column_bytes(m_st, column)) : QByteArray();
    }
    int changes() const { return sqlite3_changes(m_db); }
    sqlite3_stmt *handle() const { return m_st; }

private:
    sqlite3 *m_db;
    sqlite3_stmt *m_st = nullptr;
};

} // namespace zb::testing
