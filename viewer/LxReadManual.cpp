/*
 * Keeps what a tab knows of its manual in step with the page shown. SetPage takes the model from
 * the page id and calls Refresh when it is another manual's; Refresh copies the index's facts into
 * the fields and into the type info that IsJoined has the manager count by. Without a manager none
 * of the three does anything, so SetManager comes first.
 */
#include "LxReadManual.h"

#include "LxReadManager.h"

#include "kesLxBase.h"

TLxReadManual::TLxReadManual() : FTypeInfo(std::make_unique<TLxCategoryTypeInfo>()) {}

TLxReadManual::~TLxReadManual() = default;

void TLxReadManual::SetPage(const QString& PageId)
{
    if (!FManager)
        return;
    CurrentPage = KesManualKeyToModel(PageId);
    // The model is the part before the first hyphen, "M12" for "M12-0345"; an id without one
    // counts as a whole.
    const qsizetype hyphen = CurrentPage.indexOf(u'-');
    const QString part = KesManualKeyToModel(hyphen < 0 ? CurrentPage : CurrentPage.left(hyphen));
    if (part.compare(Model, Qt::CaseInsensitive) == 0)
        Changed = false;
    else if (!part.isEmpty())
        Refresh(part);
    if (OnChange)
        OnChange(this);
}

bool TLxReadManual::Refresh(const QString& Model)
{
    if (!FManager)
        return false;
    const QString model = Model.isEmpty() ? this->Model : Model;
    std::int32_t language = 0;
    QString key;
    win::BYTE media = 0;
    win::BYTE docClass = 0;
    win::BYTE author = 0;
    std::int64_t made = 0;
    FManager->GetManualFileInfo(model, language, key, media, docClass, author, made);
    if (key.isEmpty())
        return false;
    // Must be worked out before the old values are overwritten. A new media kind, class or author
    // alone is stored but doesn't count as a change, so the title isn't fetched again.
    const bool changed = key.compare(Key, Qt::CaseInsensitive) != 0 || language != LanguageId || made != Made;
    Key = key;
    this->Model = KesManualKeyToModel(key);
    LanguageId = language;
    // The index gives the kinds already mapped to the system's values.
    MediaKind = media;
    DocClass = docClass;
    AuthorKind = author;
    Made = made;
    FTypeInfo->Author = AuthorKind;
    FTypeInfo->DocClass = DocClass;
    if (changed) {
        Changed = true;
        FManager->GetManualTitle(this->Model, Title);
    }
    return changed;
}

bool TLxReadManual::IsJoined()
{
    return FManager && FManager->CountJoinManuals(FTypeInfo.get()) > 0;
}
