/*
 * Checks the conversion between a QUuid and its text in both directions: formatting must give
 * upper-case hex digits in braces, and parsing must give the same value back, or a null QUuid for
 * a text it refuses.
 */
#include "platform/com/Unknown.h"

#include <gtest/gtest.h>

namespace {

using zb::com::guidFromString;
using zb::com::guidToString;

TEST(Guid, TextFormRoundTrips)
{
    const QUuid id{0x09D9BC36, 0x7229, 0x11D5, 0x9A, 0x50, 0x00, 0xC0, 0xDF, 0xF6, 0xC7, 0xD5};
    EXPECT_EQ(guidToString(id), QStringLiteral("{09D9BC36-7229-11D5-9A50-00C0DFF6C7D5}"));
    EXPECT_EQ(guidToString(IUnknown::IID), QStringLiteral("{00000000-0000-0000-C000-000000000046}"));

    // Braces come as a pair or not at all and lower case is accepted, but the hyphens must stand
    // in their places.
    const std::pair<const char *, bool> cases[] = {
        {"{09D9BC36-7229-11D5-9A50-00C0DFF6C7D5}", true},
        {"{09d9bc36-7229-11d5-9a50-00c0dff6c7d5}", true},
        {"09D9BC36-7229-11D5-9A50-00C0DFF6C7D5", true},
        {"{09D9BC36-7229-11D5-9A50-00C0DFF6C7D5", false},
        {"09D9BC36-7229-11D5-9A50-00C0DFF6C7D5}", false},
        {"{09D9BC36722911D59A5000C0DFF6C7D5}", false},
        {"{09D9BC36-7229-11D5-9A50-00C0DFF6C7DG}", false},
        {"{09D9BC36+7229-11D5-9A50-00C0DFF6C7D5}", false},
        {"", false},
    };
    for (const auto &[text, valid] : cases)
        EXPECT_EQ(guidFromString(QString::fromLatin1(text)), valid ? id : QUuid()) << text;
}

} // namespace
