#include "tools/audit/engine/SchemeChecks.h"

#include "tools/audit/engine/SiteTree.h"

void TDefaultSchemeBehavior::CheckLink(TBaseThread *Thread, TEntity *Entity)
{
    TEntity *e = Entity ? Entity : FEntity;
    e->ClearResults();
    e->CondPhrase = QStringLiteral("#") + QStringLiteral("Dezezev doesn't scan such links");
    e->SetFlags(e->GetFlags() | esNotScanned);
}

bool TDefaultSchemeBehavior::FlagsHold(int Bits)
{
    return (FEntity->GetFlags() & Bits) == Bits;
}

bool TDefaultSchemeBehavior::IsOtherScheme()
{
    return !IsHttp() && !IsFtp() && !IsMailto() && !IsNews() && !IsFile();
}

bool TDefaultSchemeBehavior::IsOk() { return FlagsHold(esOk); }
bool TDefaultSchemeBehavior::IsError() { return FlagsHold(esError); }
bool TDefaultSchemeBehavior::IsWarning() { return FlagsHold(esWarning); }
bool TDefaultSchemeBehavior::IsNotChecked() { return FlagsHold(esNotChecked); }
bool TDefaultSchemeBehavior::IsChecked() { return !IsNotChecked(); }
bool TDefaultSchemeBehavior::IsNotScanned() { return FlagsHold(esNotScanned); }

bool TDefaultSchemeBehavior::IsUnclassified()
{
    return !IsError() && !IsOk() && !IsRedirect() && !IsNotChecked() && !IsWarning() && !IsChecked();
}

bool THttpSchemeBehavior::IsOk()
{
    const int status = FEntity->RespCode;
    return (status >= 200 && status <= 299) || FlagsHold(esOk);
}

bool THttpSchemeBehavior::IsError()
{
    const int status = FEntity->RespCode;
    return (status >= 400 && status <= 599) || FlagsHold(esError);
}

bool THttpSchemeBehavior::IsRedirect()
{
    const int status = FEntity->RespCode;
    return status == 300 || status == 301 || status == 302;
}
