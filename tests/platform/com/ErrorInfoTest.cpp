/*
 * Checks how a failure crosses a call boundary as an HRESULT plus a separate error record.
 * safeCall catches what its body throws, returns a code and leaves the text and source in the
 * record; checkHr turns a failed code back into a ComError with them. The record belongs to the
 * thread and is used up by checkHr or takeErrorInfo, so one failure's text does not turn up in a
 * later one.
 */
#include "platform/com/ErrorInfo.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

namespace {

using namespace zb::com;

TEST(ErrorInfo, SafeCallTurnsExceptionsIntoCodeAndText)
{
    // Each row has a body and what checkHr must throw for its result. An empty text is filled in
    // from the code and an empty source from the name given to safeCall. A thrown S_FALSE becomes
    // E_FAIL, since a caller would read S_FALSE as success.
    const struct
    {
        const char *name;
        std::function<void()> body;
        HRESULT code;
        QString text;
        QString source;
    } cases[] = {
        {"com error", [] { throw ComError(hr(0x80040264), QStringLiteral("Time-out")); }, hr(0x80040264),
         QStringLiteral("Time-out"), QStringLiteral("Unit")},
        {"com error with source", [] { throw ComError(E_ABORT, QString(), QStringLiteral("Inner")); }, E_ABORT,
         QStringLiteral("Operation aborted"), QStringLiteral("Inner")},
        {"success code", [] { throw ComError(S_FALSE, QStringLiteral("odd")); }, E_FAIL, QStringLiteral("odd"),
         QStringLiteral("Unit")},
        {"std exception", [] { throw std::runtime_error("Data CRC error"); }, E_FAIL, QStringLiteral("Data CRC error"),
         QStringLiteral("Unit")},
        {"anything", [] { throw 42; }, E_UNEXPECTED, QStringLiteral("Catastrophic failure"), QStringLiteral("Unit")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(safeCall(QStringLiteral("Unit"), c.body), c.code);
        try {
            // Has to throw, as each code in the table is a failure; returning reaches ADD_FAILURE,
            // which lets the remaining rows run.
            checkHr(c.code);
            ADD_FAILURE();
        } catch (const ComError &e) {
            EXPECT_EQ(e.code(), c.code);
            EXPECT_EQ(e.description(), c.text);
            EXPECT_EQ(e.source(), c.source);
            EXPECT_EQ(QString::fromUtf8(e.what()), c.text);
        }
    }
    // A success leaves no error info behind, and an HRESULT body passes through.
    setErrorInfo(E_FAIL, QStringLiteral("old"), QStringLiteral("stale"));
    EXPECT_EQ(safeCall(QStringLiteral("Unit"), [] {}), S_OK);
    EXPECT_FALSE(takeErrorInfo());
    EXPECT_EQ(safeCall(QStringLiteral("Unit"), [] { return S_FALSE; }), S_FALSE);
    EXPECT_EQ(checkHr(S_FALSE), S_FALSE);
}

TEST(ErrorInfo, CheckHrIgnoresInfoOfAnotherFailure)
{
    setErrorInfo(E_FAIL, QStringLiteral("Earlier"), QStringLiteral("an earlier failure"));
    try {
        // The record is for E_FAIL, not for this code, so the text comes from the code itself, the
        // source stays empty and the old record is dropped.
        checkHr(REGDB_E_CLASSNOTREG);
        FAIL();
    } catch (const ComError &e) {
        EXPECT_EQ(e.description(), QStringLiteral("Class not registered"));
        EXPECT_TRUE(e.source().isEmpty());
    }
    EXPECT_FALSE(takeErrorInfo());
    // A code without a known text is shown as its hex value.
    EXPECT_EQ(hrMessage(hr(0x80040205)), QStringLiteral("Error 0x80040205"));
}

TEST(ErrorInfo, IsKeptPerThread)
{
    setErrorInfo(E_ABORT, QStringLiteral("Main"), QStringLiteral("main thread's"));
    bool otherSawNone = false;
    std::thread([&] {
        otherSawNone = !takeErrorInfo().has_value();
        setErrorInfo(E_FAIL, QStringLiteral("Worker"), QStringLiteral("worker's"));
    }).join();
    // join() has finished the worker by now, so its own record would show up below if the two
    // threads shared one.
    EXPECT_TRUE(otherSawNone);
    auto info = takeErrorInfo();
    ASSERT_TRUE(info);
    EXPECT_EQ(info->source, QStringLiteral("Main"));
}

} // namespace
