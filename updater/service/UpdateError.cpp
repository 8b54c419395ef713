/*
 * Builds the update service's exceptions and maps their codes to HRESULTs.
 */
#include "updater/service/UpdateError.h"

#include <cstring>

namespace zb::updater {

EUpdateError::EUpdateError(const QString &message, int code)
    : std::runtime_error(message.toStdString()), m_message(message), m_code(code)
{
}

std::int32_t EUpdateError::hresult() const
{
    // The mask keeps a negative sum out of the upper half; errno 2 gives 2 + 512 = 0x202, hence
    // 0x80040202.
    const std::uint32_t v = 0x80040000u | (static_cast<std::uint32_t>(m_code + 512) & 0xFFFFu);
    return static_cast<std::int32_t>(v);
}

void raiseFileError(const QString &what, const QString &fileName, int err)
{
    throw EUpdateError(QStringLiteral("%1 '%2': %3 (%4).")
                           .arg(what, fileName, QString::fromLocal8Bit(std::strerror(err)))
                           .arg(err),
                       err);
}

} // namespace zb::updater
