#pragma once
// Content behaviours: every URL record owns one, chosen by the content type
// of its response (TEntity::SetContentType). They answer the page-quality
// questions that filters, problem lists and reports ask, and extract what
// the crawler needs from a downloaded body.
//
// The operations are numbered in declaration order (0 HasBrokenLinks .. 33
// IsNotAnchor): the condition codes of the site model name them by number
// (ContentOperation).

class TEntity;

class TDefaultContentBehavior
{
public:
    explicit TDefaultContentBehavior(TEntity *Entity) : FEntity(Entity) {}
    virtual ~TDefaultContentBehavior() = default;
    TDefaultContentBehavior(const TDefaultContentBehavior &) = delete;
    TDefaultContentBehavior &operator=(const TDefaultContentBehavior &) = delete;

    virtual bool HasBrokenLinks() { return false; }          // 0
    virtual bool HasForms() { return false; }                // 1
    virtual bool NoTitle() { return false; }                 // 2
    virtual bool NoDescription() { return false; }           // 3
    virtual bool NoMetaText() { return false; }              // 4
    virtual bool NoKeywords() { return false; }              // 5
    virtual bool IsSlow() { return false; }                  // 6
    virtual bool IsSmall() { return false; }                 // 7
    virtual bool IsOld() { return false; }                   // 8
    virtual bool IsNew() { return false; }                   // 9
    virtual bool IsDeep() { return false; }                  // 10
    virtual bool IsHtml() { return false; }                  // 11
    virtual bool IsImage() { return false; }                 // 12
    virtual bool IsAudio() { return false; }                 // 13
    virtual bool IsVideo() { return false; }                 // 14
    virtual bool IsOtherContent();                           // 15
    virtual bool IsFlash() { return false; }                 // 16
    virtual bool HasImagesWithoutSize() { return false; }    // 17
    virtual bool HasImagesWithoutAlt() { return false; }     // 18
    virtual bool HasFrames() { return false; }               // 19
    virtual bool KeywordsProblem() { return false; }         // 20
    virtual bool DescriptionProblem() { return false; }      // 21
    virtual bool TitleProblem() { return false; }            // 22
    virtual bool MetaProblem() { return false; }             // 23
    virtual bool NoMetaText2() { return false; }             // 24
    virtual bool KeywordsTooLong() { return false; }         // 25
    virtual bool DescriptionTooLong() { return false; }      // 26
    virtual bool TitleTooLong() { return false; }            // 27
    virtual bool HasBrokenInternalLinks() { return false; }  // 28
    virtual bool HasBrokenExternalLinks() { return false; }  // 29
    virtual bool HasBrokenAnchors() { return false; }        // 30
    virtual bool IsWebPage();                                // 31
    virtual bool IsAnchor() { return false; }                // 32
    virtual bool IsNotAnchor() { return true; }              // 33

    TEntity *Entity() const { return FEntity; }

protected:
    TEntity *FEntity;
};

// Operation number Op (0..33) of a behaviour; false for any other number.
bool ContentOperation(TDefaultContentBehavior &Behavior, int Op);

class TWebPageContentBehavior : public TDefaultContentBehavior
{
public:
    using TDefaultContentBehavior::TDefaultContentBehavior;
};

class THtmlContentBehavior : public TWebPageContentBehavior
{
public:
    using TWebPageContentBehavior::TWebPageContentBehavior;
    bool IsHtml() override { return true; }
};

class TFlashContentBehavior : public TWebPageContentBehavior
{
public:
    using TWebPageContentBehavior::TWebPageContentBehavior;
    bool IsFlash() override { return true; }
};

class TImageContentBehavior : public TDefaultContentBehavior
{
public:
    using TDefaultContentBehavior::TDefaultContentBehavior;
    bool IsImage() override { return true; }
};

class TAudioContentBehavior : public TDefaultContentBehavior
{
public:
    using TDefaultContentBehavior::TDefaultContentBehavior;
    bool IsAudio() override { return true; }
};

class TVideoContentBehavior : public TDefaultContentBehavior
{
public:
    using TDefaultContentBehavior::TDefaultContentBehavior;
    bool IsVideo() override { return true; }
};

class TAnchorContentBehavior : public TDefaultContentBehavior
{
public:
    using TDefaultContentBehavior::TDefaultContentBehavior;
    bool IsAnchor() override { return true; }
    bool IsNotAnchor() override { return false; }
};
