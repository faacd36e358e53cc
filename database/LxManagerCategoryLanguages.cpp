/*
 * Forwards the category tree's language questions to the language manager at each call and keeps
 * no copy of a name or a selection itself.
 */
#include "LxManagerCategoryLanguages.h"

#include "kesLxBase.h"
#include "kesLxLanguageMgr.h"
#include "kesLxLanguages.h"

QString TLxManagerCategoryLanguages::GetDocClassName(int DocClass, win::DWORD LangId) const
{
    const TLxLanguageDocClassNameCollection* names = FManager ? FManager->GetDocClassNames(DocClass) : nullptr;
    return names ? names->FindName(LangId) : QString();
}

win::DWORD TLxManagerCategoryLanguages::GetMainLangId() const
{
    return FManager ? KesSelectionMainLangId(FManager->GetSelection(), false) : 0;
}
