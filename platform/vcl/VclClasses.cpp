#include "VclClasses.h"

namespace vcl {

TPersistent::~TPersistent() = default;

void TPersistent::Assign(TPersistent* Source)
{
    if (Source && Source != this)
        Source->AssignTo(this);
}

void TPersistent::AssignTo(TPersistent*) {}

namespace {

bool IsIdent(const QString& s)
{
    if (s.isEmpty())
        return false;
    for (int i = 0; i < s.size(); ++i) {
        const QChar c = s[i];
        const bool letter = (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'_';
        const bool digit = c >= u'0' && c <= u'9';
        if (!letter && !(digit && i > 0))
            return false;
    }
    return true;
}

} // namespace

TComponent::TComponent(TComponent* AOwner)
{
    if (AOwner)
        AOwner->InsertComponent(this);
}

TComponent::~TComponent()
{
    BeginDestroy();
    // Those that asked are told first, while this object is still whole.
    while (!freeNotifies_.isEmpty()) {
        TComponent* c = freeNotifies_.takeLast();
        c->freeNotifies_.removeAll(this);
        c->Notification(this, opRemove);
    }
    DestroyComponents();
    if (owner_)
        owner_->RemoveComponent(this);
}

bool TComponent::SetName(const QString& NewName)
{
    if (NewName == name_)
        return true;
    if (!NewName.isEmpty() && !IsIdent(NewName))
        return false;
    if (!NewName.isEmpty() && owner_) {
        TComponent* other = owner_->FindComponent(NewName);
        if (other && other != this)
            return false;
    }
    name_ = NewName;
    return true;
}

TComponent* TComponent::Components(int Index) const
{
    return Index >= 0 && Index < components_.size() ? components_[Index] : nullptr;
}

int TComponent::GetComponentIndex() const
{
    return owner_ ? int(owner_->components_.indexOf(const_cast<TComponent*>(this))) : -1;
}

TComponent* TComponent::FindComponent(const QString& AName) const
{
    if (AName.isEmpty())
        return nullptr;
    for (TComponent* c : components_)
        if (c->name_.compare(AName, Qt::CaseInsensitive) == 0)
            return c;
    return nullptr;
}

void TComponent::InsertComponent(TComponent* AComponent)
{
    if (!AComponent || AComponent->owner_ == this)
        return;
    if (AComponent->owner_)
        AComponent->owner_->RemoveComponent(AComponent);
    // A name already taken among the new siblings is dropped rather than duplicated.
    if (!AComponent->name_.isEmpty() && FindComponent(AComponent->name_))
        AComponent->name_.clear();
    Insert(AComponent);
    Notification(AComponent, opInsert);
}

void TComponent::RemoveComponent(TComponent* AComponent)
{
    if (!AComponent || AComponent->owner_ != this)
        return;
    Notification(AComponent, opRemove);
    Remove(AComponent);
}

void TComponent::DestroyComponents()
{
    // Freed last-created first; each one leaves the list itself.
    while (!components_.isEmpty()) {
        TComponent* c = components_.last();
        Remove(c);
        delete c;
    }
}

void TComponent::FreeNotification(TComponent* AComponent)
{
    if (!AComponent || AComponent == this)
        return;
    AddFreeNotifier(AComponent);
    AComponent->AddFreeNotifier(this);
    state_ |= csFreeNotification;
}

void TComponent::RemoveFreeNotification(TComponent* AComponent)
{
    if (!AComponent)
        return;
    RemoveFreeNotifier(AComponent);
    AComponent->RemoveFreeNotifier(this);
}

void TComponent::Loaded()
{
    state_ &= ~unsigned(csLoading);
}

void TComponent::Notification(TComponent* AComponent, TOperation Operation)
{
    // Owned components hear of removals too, so that references into siblings clear.
    if (Operation == opRemove && AComponent)
        for (TComponent* c : QList<TComponent*>(components_))
            if (c != AComponent)
                c->Notification(AComponent, Operation);
}

void TComponent::BeginDestroy()
{
    state_ |= csDestroying;
    for (TComponent* c : components_)
        c->BeginDestroy();
}

void TComponent::SetState(TComponentStateFlag Flag, bool On)
{
    if (On)
        state_ |= Flag;
    else
        state_ &= ~unsigned(Flag);
}

void TComponent::Insert(TComponent* AComponent)
{
    components_.append(AComponent);
    AComponent->owner_ = this;
}

void TComponent::Remove(TComponent* AComponent)
{
    components_.removeOne(AComponent);
    AComponent->owner_ = nullptr;
}

void TComponent::AddFreeNotifier(TComponent* AComponent)
{
    if (!freeNotifies_.contains(AComponent))
        freeNotifies_.append(AComponent);
}

void TComponent::RemoveFreeNotifier(TComponent* AComponent)
{
    freeNotifies_.removeAll(AComponent);
}

} // namespace vcl
