#pragma once
// The update service's error: a message and the number that becomes its
// HRESULT at the object boundary (hresultOf).

#include <QtCore/QString>

#include <cstdint>
#include <stdexcept>

namespace zb::updater {

class EUpdateError : public std::runtime_error
{
public:
    // code: a system error number (errno), or -1 for an internal error, -3 out of memory.
    EUpdateError(const QString &message, int code);
    QString message() const { return m_message; }
    int code() const { return m_code; }
    // -1 -> 0x800401FF, -3 -> 0x800401FD, n -> 0x80040000 | ((n + 512) & 0xFFFF).
    std::int32_t hresult() const;

private:
    QString m_message;
    int m_code;
};

// Throws EUpdateError with the text of errno and the file's name.
[[noreturn]] void raiseFileError(const QString &what, const QString &fileName, int err);

} // namespace zb::updater
