/*
 * Checks how a submission request is built: form values are encoded, placeholders and inserts are
 * filled into a template, and the method follows from the template's prefix. Two parameterised
 * tables drive the free functions, one row per case. The last test covers the object holding the
 * user's fields, which trims a value before storing it and passing it to its change callback.
 */
#include "tools/submission/engine/HandRegister.h"

#include <gtest/gtest.h>

namespace {

struct EncodeCase
{
    const char *value;
    const char *encoded;
};

class EncodeFormValueTest : public ::testing::TestWithParam<EncodeCase>
{
};

TEST_P(EncodeFormValueTest, EncodesByteByByte)
{
    EXPECT_EQ(EncodeFormValue(QString::fromUtf8(GetParam().value)), QByteArray(GetParam().encoded));
}

// The escaping differs from common URL encoders: plus, at sign and dot pass unchanged, while
// hyphen, underscore, asterisk and tilde are escaped. A library encoder put in its place would
// break these rows. Escapes are per UTF-8 byte, so one accented letter gives two.
INSTANTIATE_TEST_SUITE_P(
    Cases, EncodeFormValueTest,
    ::testing::Values(EncodeCase{"a b/c:d", "a+b%2Fc%3Ad"}, EncodeCase{"~x", "%7Ex"},
                      EncodeCase{"1+1=2", "1+1%3D2"}, EncodeCase{"-_*", "%2D%5F%2A"},
                      EncodeCase{"Me@Home.ORG", "Me@Home.ORG"}, EncodeCase{"[a]{b}", "%5Ba%5D%7Bb%7D"},
                      EncodeCase{"\"q\"", "%22q%22"}, EncodeCase{"\xc3\xa9", "%C3%A9"}, EncodeCase{"", ""}));

struct RequestCase
{
    // Becomes the test's suffix through the lambda below, so it must be unique and hold only
    // letters, digits and underscores.
    const char *name;
    const char *templ;
    QStringList values;
    QStringList inserts;
    TRequestMethod method;
    const char *text;
};

class RequestTextTest : public ::testing::TestWithParam<RequestCase>
{
};

TEST_P(RequestTextTest, BuildsMethodAndText)
{
    const RequestCase &c = GetParam();
    // Starts as the opposite of the expected method, so the test fails if the builder leaves it
    // unset.
    TRequestMethod method = c.method == TRequestMethod::Get ? TRequestMethod::Post : TRequestMethod::Get;
    EXPECT_EQ(BuildRegistrationText(QString::fromUtf8(c.templ), c.values, c.inserts, method), QByteArray(c.text));
    EXPECT_EQ(method, c.method);
}

// Values replace quoted names, ignoring case. Inserts fill an empty parameter already in the
// template, so SID=a b turns sid= into sid=a+b; an entry without an equals sign or without a
// matching name changes nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, RequestTextTest,
    ::testing::Values(
        RequestCase{"PostPrefix", "TMPOSTurl=\"Url\"", {"Url=a b/c:d"}, {}, TRequestMethod::Post, "url=a+b%2Fc%3Ad"},
        RequestCase{"PrefixAnyCaseBlankAfter", "tmpost url=\"url\"", {"URL=x"}, {}, TRequestMethod::Post, "url=x"},
        RequestCase{"NoPrefixIsGet", "?u=\"Url\"&e=\"Email\"", {"Url=h", "Email=m@n"}, {}, TRequestMethod::Get,
                    "?u=h&e=m@n"},
        RequestCase{"GetPrefix", "TMGET?u=\"Url\"", {"Url=h"}, {}, TRequestMethod::Get, "?u=h"},
        RequestCase{"TwiceReplacedTwice", "a=\"T\"&b=\"t\"", {"T=x y"}, {}, TRequestMethod::Get, "a=x+y&b=x+y"},
        RequestCase{"UnknownPlaceholderKept", "a=\"Nope\"&b=\"Url\"", {"Url=u"}, {}, TRequestMethod::Get,
                    "a=\"Nope\"&b=u"},
        RequestCase{"EmptyValueRemovesPlaceholder", "a=\"Title\"&b=1", {"Title="}, {}, TRequestMethod::Get, "a=&b=1"},
        RequestCase{"FirstLineOfANameWins", "a=\"K\"", {"K=1", "k=2"}, {}, TRequestMethod::Get, "a=1"},
        RequestCase{"ValueHoldingAPlaceholderIsNotSearchedAgain", "a=\"A\"&b=\"B\"", {"A=\"B\"", "B=z"}, {},
                    TRequestMethod::Get, "a=%22B%22&b=z"},
        // A value holding the prefix's letters never changes the method or loses characters.
        RequestCase{"UserTextWithPrefixLetters", "\"Title\"&u=1", {"Title=tmpost news"}, {}, TRequestMethod::Get,
                    "tmpost+news&u=1"},
        RequestCase{"PrefixInsideTemplateIsText", "u=\"Url\"&TMPOST=1", {"Url=x"}, {}, TRequestMethod::Get,
                    "u=x&TMPOST=1"},
        RequestCase{"Inserts", "TMPOSTa=1&sid=&b=2", {}, {"SID=a b", "noequals", "missing=1"},
                    TRequestMethod::Post, "a=1&sid=a+b&b=2"}),
    [](const ::testing::TestParamInfo<RequestCase> &info) { return std::string(info.param.name); });

TEST(HandRegister, UserFieldsLoseTheirControlTailAndTellTheChange)
{
    THandRegister reg;
    QString seenUrl;
    int calls = 0;
    reg.OnChangeData = [&](THandRegister *, const QString &, const QString &, const QString &, const QString &,
                           const QString &url, const QString &) {
        seenUrl = url;
        ++calls;
    };
    reg.SetUserField(THandRegister::ufUrl, QStringLiteral("http://a/\r\n\t"));
    EXPECT_EQ(reg.UserField(THandRegister::ufUrl), QStringLiteral("http://a/"));
    EXPECT_EQ(seenUrl, QStringLiteral("http://a/"));
    // A value made up of control characters alone is stored as empty and still fires the callback,
    // which brings calls to 2.
    reg.SetUserField(THandRegister::ufCity, QStringLiteral("\n\r"));
    EXPECT_TRUE(reg.UserField(THandRegister::ufCity).isEmpty());
    EXPECT_EQ(calls, 2);
    // The control character at the end goes but the space before it stays, so this is not a
    // general white space trim.
    EXPECT_EQ(TrimControlTail(QStringLiteral(" a \x01")), QStringLiteral(" a "));
}

} // namespace
