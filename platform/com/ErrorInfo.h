#pragma once
// Errors of dual calls.
//
// A dual operation never throws across a module boundary: it answers an
// HRESULT and, on failure, leaves an error object (code, source, text) as the
// calling thread's "last error info". The caller turns both back into a
// ComError with checkHr():
//
//   // callee (inside the module)
//   HRESULT TFoo::Save(const QString &name) override
//   {
//       return zb::com::safeCall(u"Foo.Save", [&] { doSave(name); }); // exceptions -> HRESULT
//   }
//   // caller
//   zb::com::checkHr(foo->Save(name)); // throws ComError with the callee's text
//
// The error info is per thread, so calls on other threads never mix their
// errors. checkHr() takes it only when its code is the failure's code, so a
// stale one left by an earlier call is not reported for a later failure.

#include "platform/com/Unknown.h"

#include <QtCore/QString>

#include <exception>
#include <optional>
#include <type_traits>

namespace zb::com {

struct ErrorInfo
{
    HRESULT code = S_OK;
    QString source;      // the failing class or component ("Tormel.TormelMain")
    QString description; // the message shown to the user
    QString helpFile;
    quint32 helpContext = 0;
};

// The calling thread's last error info.
void setErrorInfo(const ErrorInfo &info);
// Sets {code, source, description} and answers code, for `return setErrorInfo(...)`.
HRESULT setErrorInfo(HRESULT code, const QString &source, const QString &description);
// Answers the last error info and clears it.
std::optional<ErrorInfo> takeErrorInfo();
void clearErrorInfo();

// The usual text of a code ("Class not registered" for 0x80040154), or
// "Error 0x80040205" for one without a text of its own.
QString hrMessage(HRESULT code);

// Raised in the caller of a failed dual call; also thrown inside a module to
// fail with a chosen code (safeCall keeps code, source and text).
class ComError : public std::exception
{
public:
    explicit ComError(HRESULT code, const QString &description = {}, const QString &source = {},
                      const QString &helpFile = {}, quint32 helpContext = 0);
    explicit ComError(const ErrorInfo &info);

    HRESULT code() const { return m_info.code; }
    const QString &source() const { return m_info.source; }
    // The error's text; the code's usual text when none was given.
    const QString &description() const { return m_info.description; }
    const QString &helpFile() const { return m_info.helpFile; }
    quint32 helpContext() const { return m_info.helpContext; }
    const ErrorInfo &info() const { return m_info; }
    const char *what() const noexcept override { return m_what.constData(); }

private:
    ErrorInfo m_info;
    QByteArray m_what;
};

// Caller side: for a failed code throws ComError, built from the thread's error
// info when that info is about this code (else from hrMessage()); the info is
// taken either way. Answers code when it succeeded (S_FALSE included).
HRESULT checkHr(HRESULT code);

// Module boundary: to be called inside a catch block. Turns the exception in
// flight into an HRESULT plus error info: a ComError keeps its code, text and
// source (source when it has none); any other std::exception gives E_FAIL with
// its what() as text; anything else E_UNEXPECTED.
HRESULT hrFromCurrentException(const QString &source);

// Runs body and catches everything it throws (see hrFromCurrentException).
// Answers what body answers when it returns an HRESULT, else S_OK. Clears the
// error info first so that a success leaves none behind.
template<typename F>
HRESULT safeCall(const QString &source, F &&body) noexcept
{
    clearErrorInfo();
    try {
        if constexpr (std::is_same_v<std::invoke_result_t<F>, HRESULT>) {
            return body();
        } else {
            body();
            return S_OK;
        }
    } catch (...) {
        return hrFromCurrentException(source);
    }
}

} // namespace zb::com
