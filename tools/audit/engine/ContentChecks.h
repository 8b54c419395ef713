#pragma once
// Content behaviours: every URL record owns one, chosen by the content type
// of its response (TEntity::SetContentType). They answer the page-quality
// questions that filters, problem lists and reports ask, and extract what
// the crawler needs from a downloaded body.
//
// The operations are numbered in declaration order (0 HasBrokenLinks .. 33
// IsNotAnchor): the condition codes of the site model name them by number
// (ContentOperation).

#include "tools/audit/engine/AuditUtils.h"

#include <QtCore/QSet>
#include <QtCore/QStringList>

#include <functional>
#include <memory>

class QIODevice;
class TBaseThread;
class TEntity;
class THierarchyNode;
class TLink;
class TLinkStructures;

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
    // The links of the body with their sources, the page's base and title,
    // and the page's property lists ("META", "MYATTR"). Base and title are
    // emptied by default.
    virtual bool ExtractLinks(QIODevice &Body, TLinkStructures &Links, QString &Base, QString &Title,
                              TNamedStringLists &Lists);
    // The anchor names of the body (NAME of A and MAP, every ID).
    virtual bool CollectAnchors(QIODevice &Body, QStringList &Anchors);
    // CollectAnchors (when Anchors is given) and ExtractLinks over one body;
    // the HTML behaviour parses the page once for both.
    virtual void AnalysePage(QIODevice &Body, QStringList *Anchors, TLinkStructures &Links, QString &Base,
                             QString &Title, TNamedStringLists &Lists);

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
    bool HasBrokenLinks() override;
    bool HasBrokenInternalLinks() override;
    bool HasBrokenExternalLinks() override;
    bool HasBrokenAnchors() override;

protected:
    // A link found on the page that answers Pred; one whose target does.
    bool anyLink(const std::function<bool(TLink *)> &Pred);
    bool anyChild(const std::function<bool(TEntity *)> &Pred);
};

class THtmlContentBehavior : public TWebPageContentBehavior
{
public:
    using TWebPageContentBehavior::TWebPageContentBehavior;
    bool HasForms() override;
    bool NoTitle() override;
    bool NoDescription() override;
    bool NoMetaText() override { return true; }
    bool NoKeywords() override;
    bool IsSlow() override;
    bool IsSmall() override;
    bool IsOld() override;
    bool IsNew() override;
    bool IsDeep() override;
    bool IsHtml() override { return true; }
    bool HasImagesWithoutSize() override;
    bool HasImagesWithoutAlt() override;
    bool HasFrames() override;
    bool KeywordsProblem() override { return NoKeywords() || KeywordsTooLong(); }
    bool DescriptionProblem() override { return NoDescription() || DescriptionTooLong(); }
    bool TitleProblem() override { return NoTitle() || TitleTooLong(); }
    bool MetaProblem() override { return KeywordsProblem() || DescriptionProblem() || TitleProblem(); }
    bool NoMetaText2() override { return NoMetaText(); }
    bool KeywordsTooLong() override;
    bool DescriptionTooLong() override;
    bool TitleTooLong() override;
    bool IsWebPage() override;
    bool ExtractLinks(QIODevice &Body, TLinkStructures &Links, QString &Base, QString &Title,
                      TNamedStringLists &Lists) override;
    bool CollectAnchors(QIODevice &Body, QStringList &Anchors) override;
    void AnalysePage(QIODevice &Body, QStringList *Anchors, TLinkStructures &Links, QString &Base, QString &Title,
                     TNamedStringLists &Lists) override;

private:
    // One parse of the body for the anchors (when Anchors is given) and the
    // links, base, title and property lists (when Links is given).
    void readPage(QIODevice &Body, QStringList *Anchors, TLinkStructures *Links, QString &Base, QString &Title,
                  TNamedStringLists &Lists);
};

class TFlashContentBehavior : public TWebPageContentBehavior
{
public:
    using TWebPageContentBehavior::TWebPageContentBehavior;
    bool IsFlash() override { return true; }
    bool IsWebPage() override;
    bool ExtractLinks(QIODevice &Body, TLinkStructures &Links, QString &Base, QString &Title,
                      TNamedStringLists &Lists) override;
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
    // An anchor is a place in a page, never a page of its own, even when its
    // name ends like one ("cgitb.html#cgitb.html"): the scan never counts it
    // as a page, nor may a session loaded again.
    bool IsWebPage() override { return false; }
};

// The anchors of the page a run of anchor checks last looked in: from the
// second anchor of one page on, its anchor list is read into a set once
// instead of being walked for each anchor (a page of a few thousand anchors
// linked by as many). Kept for one run only: the list is known by its page,
// its first item and its size.
struct TAnchorNames
{
    const TEntity *page = nullptr;
    const void *first = nullptr;
    qsizetype count = -1;
    bool read = false;
    QSet<QString> names;
};

// The anchor check of a URL with "#": the anchor must be among those its
// page collected. Run by the site's anchor job; Names: that run's set;
// Page: the record of the anchor's page when the caller found it (else it
// is looked up). The caller tells the window (a run of anchors at once).
void CheckAnchorLink(TBaseThread *Thread, TEntity *Entity, TAnchorNames *Names = nullptr, TEntity *Page = nullptr);
