#include "tools/audit/engine/ContentChecks.h"

#include "tools/audit/engine/Configurator.h"
#include "tools/audit/engine/SiteTree.h"

bool TDefaultContentBehavior::IsOtherContent()
{
    return !IsHtml() && !IsImage() && !IsAudio() && !IsVideo() && !IsFlash();
}

bool TDefaultContentBehavior::IsWebPage()
{
    if (!FEntity->ContentType().isEmpty())
        return false;
    const TConfig *config = FEntity->Config();
    if (!config)
        return false;
    const QString url = FEntity->GetUrl();
    for (const QString &ext : config->PageExtensions) {
        if (!ext.isEmpty() && url.endsWith(ext, Qt::CaseInsensitive))
            return true;
    }
    return false;
}

bool ContentOperation(TDefaultContentBehavior &B, int Op)
{
    switch (Op) {
    case 0: return B.HasBrokenLinks();
    case 1: return B.HasForms();
    case 2: return B.NoTitle();
    case 3: return B.NoDescription();
    case 4: return B.NoMetaText();
    case 5: return B.NoKeywords();
    case 6: return B.IsSlow();
    case 7: return B.IsSmall();
    case 8: return B.IsOld();
    case 9: return B.IsNew();
    case 10: return B.IsDeep();
    case 11: return B.IsHtml();
    case 12: return B.IsImage();
    case 13: return B.IsAudio();
    case 14: return B.IsVideo();
    case 15: return B.IsOtherContent();
    case 16: return B.IsFlash();
    case 17: return B.HasImagesWithoutSize();
    case 18: return B.HasImagesWithoutAlt();
    case 19: return B.HasFrames();
    case 20: return B.KeywordsProblem();
    case 21: return B.DescriptionProblem();
    case 22: return B.TitleProblem();
    case 23: return B.MetaProblem();
    case 24: return B.NoMetaText2();
    case 25: return B.KeywordsTooLong();
    case 26: return B.DescriptionTooLong();
    case 27: return B.TitleTooLong();
    case 28: return B.HasBrokenInternalLinks();
    case 29: return B.HasBrokenExternalLinks();
    case 30: return B.HasBrokenAnchors();
    case 31: return B.IsWebPage();
    case 32: return B.IsAnchor();
    case 33: return B.IsNotAnchor();
    default: return false;
    }
}
