#pragma once
// Scheme behaviours: every URL record owns one, chosen by the scheme number
// of its URL. They answer the state questions that filters, views and
// reports ask of a URL and run the URL's check. The state questions read
// the record's flags under its read lock.

class TBaseThread;
class TEntity;

class TDefaultSchemeBehavior
{
public:
    explicit TDefaultSchemeBehavior(TEntity *Entity) : FEntity(Entity) {}
    virtual ~TDefaultSchemeBehavior() = default;
    TDefaultSchemeBehavior(const TDefaultSchemeBehavior &) = delete;
    TDefaultSchemeBehavior &operator=(const TDefaultSchemeBehavior &) = delete;

    // Unsupported schemes, file and news: results cleared, condition text
    // "#Dezezev doesn't scan such links", flag 0x40 added (1 stays).
    virtual void CheckLink(TBaseThread *Thread, TEntity *Entity);
    virtual bool IsHttp() { return false; }
    virtual bool IsFtp() { return false; }
    virtual bool IsFile() { return false; }
    virtual bool IsMailto() { return false; }
    virtual bool IsNews() { return false; }
    virtual bool IsOtherScheme();
    virtual bool IsOk();
    virtual bool IsError();
    virtual bool IsWarning();
    virtual bool IsRedirect() { return false; }
    virtual bool IsNotRedirect() { return true; }
    virtual bool IsNotChecked();
    virtual bool IsChecked();
    virtual bool IsUnclassified();
    virtual bool IsNotScanned();

    TEntity *Entity() const { return FEntity; }

protected:
    bool FlagsHold(int Bits);
    TEntity *FEntity;
};

class THttpSchemeBehavior : public TDefaultSchemeBehavior
{
public:
    using TDefaultSchemeBehavior::TDefaultSchemeBehavior;
    bool IsHttp() override { return true; }
    bool IsOk() override;
    bool IsError() override;
    bool IsRedirect() override;
    bool IsNotRedirect() override { return !IsRedirect(); }
};

class TFtpSchemeBehavior : public TDefaultSchemeBehavior
{
public:
    using TDefaultSchemeBehavior::TDefaultSchemeBehavior;
    bool IsFtp() override { return true; }
};

class TFileSchemeBehavior : public TDefaultSchemeBehavior
{
public:
    using TDefaultSchemeBehavior::TDefaultSchemeBehavior;
    bool IsFile() override { return true; }
};

class TNewsSchemeBehavior : public TDefaultSchemeBehavior
{
public:
    using TDefaultSchemeBehavior::TDefaultSchemeBehavior;
    bool IsNews() override { return true; }
};

class TMailtoSchemeBehavior : public TDefaultSchemeBehavior
{
public:
    using TDefaultSchemeBehavior::TDefaultSchemeBehavior;
    bool IsMailto() override { return true; }
};
