/*
 * Carries a failure across a call that may not throw: the failing side leaves an ErrorInfo in a
 * slot of its thread, and the caller takes it out and throws it again as a ComError.
 * hrFromCurrentException fills the slot and checkHr empties it, so both must run on the same
 * thread, with no other safeCall between them, since each one clears the slot first.
 */
#include "platform/com/ErrorInfo.h"

#include "platform/errors/ErrorTable.h"

namespace zb::com {

namespace {

thread_local std::optional<ErrorInfo> t_lastError;

} // namespace

void setErrorInfo(const ErrorInfo &info) { t_lastError = info; }

HRESULT setErrorInfo(HRESULT code, const QString &source, const QString &description)
{
    t_lastError = ErrorInfo{code, source, description, {}, 0};
    return code;
}

std::optional<ErrorInfo> takeErrorInfo()
{
    std::optional<ErrorInfo> out;
    out.swap(t_lastError);
    return out;
}

void clearErrorInfo() { t_lastError.reset(); }

QString hrMessage(HRESULT code) { return zb::platform::hresultText(code); }

ComError::ComError(HRESULT code, const QString &description, const QString &source, const QString &helpFile,
                   quint32 helpContext)
    : ComError(ErrorInfo{code, source, description, helpFile, helpContext})
{
}

ComError::ComError(const ErrorInfo &info) : m_info(info)
{
    if (m_info.description.isEmpty())
        m_info.description = hrMessage(m_info.code);
    // Kept as a member because what() hands out a pointer into these bytes, which must stay valid
    // as long as the exception.
    m_what = m_info.description.toUtf8();
}

HRESULT checkHr(HRESULT code)
{
    if (SUCCEEDED(code))
        return code;
    std::optional<ErrorInfo> info = takeErrorInfo();
    if (info && info->code == code)
        throw ComError(*info);
    throw ComError(code);
}

HRESULT hrFromCurrentException(const QString &source)
{
    try {
        // Rethrows the exception in flight only to sort it by type; with none in flight this ends
        // the program through std::terminate.
        throw;
    } catch (const ComError &e) {
        ErrorInfo info = e.info();
        if (info.source.isEmpty())
            info.source = source;
        if (SUCCEEDED(info.code))
            info.code = E_FAIL; // a failure must not travel as success
        setErrorInfo(info);
        return info.code;
    } catch (const std::exception &e) {
        return setErrorInfo(E_FAIL, source, QString::fromUtf8(e.what()));
    } catch (...) {
        return setErrorInfo(E_UNEXPECTED, source, hrMessage(E_UNEXPECTED));
    }
}

} // namespace zb::com
