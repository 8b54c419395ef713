#pragma once
// Where a site's address stands in a result page's UTF-8 bytes: letters
// compared without case (Unicode simple case folding, one UTF-16 unit at a
// time), "<b>", "</b>" and "&nbsp;" (any case) skipped between its
// characters. An occurrence starts where the site's first character stands
// in its lower or upper case form.
//
// The candidates are found by a vector scan (AVX2 where the processor has
// it, else SSE2) for the first character followed by a byte that can begin
// the second one or markup; each candidate is then compared character by
// character.

#include <QtCore/QByteArrayView>
#include <QtCore/QStringView>

#include <string>
#include <string_view>
#include <vector>

struct SiteOccurrence
{
    qsizetype start;  // byte offsets in the page
    qsizetype end;
    bool joined;      // markup was skipped inside it
};

// The site's UTF-16 units, letter case folded: the form FindSiteOccurrences takes.
std::u16string FoldedSite(QStringView Site);

// Every occurrence of Site (FoldedSite) in Text (valid UTF-8), in order of
// their starts; overlapping ones too.
void FindSiteOccurrences(QByteArrayView Text, std::u16string_view Site, std::vector<SiteOccurrence> &Found);
