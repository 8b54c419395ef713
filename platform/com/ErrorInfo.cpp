#include "platform/com/ErrorInfo.h"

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

QString hrMessage(HRESULT code)
{
    static const std::pair<HRESULT, const char *> texts[] = {
        {S_OK, "The operation completed successfully"},
        {E_NOTIMPL, "Not implemented"},
        {E_NOINTERFACE, "No such interface supported"},
        {E_POINTER, "Invalid pointer"},
        {E_ABORT, "Operation aborted"},
        {E_FAIL, "Unspecified error"},
        {E_UNEXPECTED, "Catastrophic failure"},
        {E_ACCESSDENIED, "Access is denied"},
        {E_OUTOFMEMORY, "Not enough memory to complete this operation"},
        {E_INVALIDARG, "The parameter is incorrect"},
        {CLASS_E_NOAGGREGATION, "Class does not support aggregation"},
        {CLASS_E_CLASSNOTAVAILABLE, "Class factory cannot supply the requested class"},
        {REGDB_E_READREGDB, "Could not read key from registry"},
        {REGDB_E_CLASSNOTREG, "Class not registered"},
        {MK_E_UNAVAILABLE, "Operation unavailable"},
        {CONNECT_E_NOCONNECTION, "No connection for this cookie"},
        {CONNECT_E_CANNOTCONNECT, "The sink does not support the event interface"},
        {CO_E_CLASSSTRING, "Invalid class string"},
        {CO_E_ERRORINDLL, "Error in the module's entry points"},
        {DISP_E_EXCEPTION, "Exception occurred"},
    };
    for (const auto &[c, text] : texts) {
        if (c == code)
            return QString::fromLatin1(text);
    }
    return QStringLiteral("Error 0x") + QString::number(quint32(code), 16).toUpper().rightJustified(8, QLatin1Char('0'));
}

ComError::ComError(HRESULT code, const QString &description, const QString &source, const QString &helpFile,
                   quint32 helpContext)
    : ComError(ErrorInfo{code, source, description, helpFile, helpContext})
{
}

ComError::ComError(const ErrorInfo &info) : m_info(info)
{
    if (m_info.description.isEmpty())
        m_info.description = hrMessage(m_info.code);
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
