#include "tools/ranking/engine/RankReports.h"

#include <gtest/gtest.h>

namespace {

// The address list orders as Qt's comparison without regard to case does,
// ASCII addresses through the fast fold: letters fold to lower case, so
// punctuation between the two alphabets ("[", "_", "`") sorts before every
// letter in either case; past ASCII, Qt's folding decides.
TEST(RankReportAddresses, OrderAsQtComparesWithoutRegardToCase)
{
    const char16_t *const addresses[] = {
        u"http://site.test/a/",
        u"http://Site.test/A/",
        u"http://site.test/a",
        u"http://site.test/b/",
        u"http://site.test/Z/",
        u"http://site.test/[/",
        u"http://site.test/_/",
        u"http://site.test/`/",
        u"http://site.test/{/",
        u"http://site.test/@/",
        u"http://site.test/\u212A/",  // KELVIN SIGN, folds to "k"
        u"http://site.test/k/",
        u"http://site.test/l/",
        u"http://site.test/\u00C9t\u00E9/",
        u"http://site.test/\u00E9T\u00C9/",
        u"http://site.test/f/",
        u"http://site.test/\U00010400/",  // DESERET CAPITAL LONG I
        u"http://site.test/\U00010428/",
        u"",
    };
    const TAddressLess less;
    for (const char16_t *x : addresses) {
        for (const char16_t *y : addresses) {
            const QString a = QString::fromUtf16(x), b = QString::fromUtf16(y);
            EXPECT_EQ(less(a, b), QStringView(a).compare(b, Qt::CaseInsensitive) < 0)
                << a.toStdString() << " < " << b.toStdString();
        }
    }
}

} // namespace
