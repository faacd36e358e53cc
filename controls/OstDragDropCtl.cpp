/*
 * Turns file drops on a window into a list of paths and one OnDropFiles call. Attach ties a
 * component to one window at a time and Detach unties it, and the two keep window_ and attached_
 * in step. A drop then comes in through HandleMessage or through the drop target's Drop, and both
 * refill the list with ReadDrop before DoDropFiles tells the owner.
 */
#include "OstDragDropCtl.h"

#include "VclMessages.h"
#include "WinWindows.h"

#include <QString>

TOstCustomDrapDrop::TOstCustomDrapDrop(vcl::TComponent* AOwner)
    : vcl::TComponent(AOwner), files_(std::make_unique<vcl::TStrings>())
{
}

// Derived classes detach in their own destructors, while their Detach is still theirs.
TOstCustomDrapDrop::~TOstCustomDrapDrop() = default;

void TOstCustomDrapDrop::SetWindow(win::HWND Value)
{
    // After a failed Attach window_ is zero, so setting the same window again retries. Zero only
    // detaches.
    if (Value == window_ && attached_)
        return;
    Detach();
    if (Value)
        Attach(Value);
}

void TOstCustomDrapDrop::DoDropFiles()
{
    if (OnDropFiles)
        OnDropFiles(this);
}

void TOstCustomDrapDrop::ReadDrop(vcl::HDROP Drop)
{
    files_->BeginUpdate();
    files_->Clear();
    // The index 0xFFFFFFFF asks for the number of files instead of a name.
    const vcl::UINT count = vcl::DragQueryFile(Drop, 0xFFFFFFFFu, nullptr);
    for (vcl::UINT i = 0; i < count; ++i) {
        QString name;
        vcl::DragQueryFile(Drop, i, &name);
        // At most 4095 characters stay, one place being the terminator's. Trimming comes after the
        // cut, so a name of blanks ends up empty and is skipped.
        name = name.left(FileNameBufferSize - 1).trimmed();
        if (!name.isEmpty())
            files_->Add(name);
    }
    files_->EndUpdate();
}

// ---------------------------------------------------------------------------------------

TOstDrapDropFiles::TOstDrapDropFiles(vcl::TComponent* AOwner) : TOstCustomDrapDrop(AOwner) {}

TOstDrapDropFiles::~TOstDrapDropFiles() { Detach(); }

bool TOstDrapDropFiles::Attach(win::HWND Value)
{
    if (attached_ && Value == window_)
        return true;
    Detach();
    // The old window is already let go, so a refusal here leaves the component attached to
    // nothing.
    if (!Value || !win::IsWindow(Value))
        return false;
    window_ = Value;
    vcl::DragAcceptFiles(window_, true);
    attached_ = true;
    return true;
}

void TOstDrapDropFiles::Detach()
{
    attached_ = false;
    if (window_) {
        vcl::DragAcceptFiles(window_, false);
        window_ = 0;
    }
}

bool TOstDrapDropFiles::HandleMessage(vcl::TMessage& Message)
{
    if (Message.Msg != vcl::WM_DROPFILES)
        return false;
    const vcl::HDROP drop = vcl::HDROP(Message.WParam);
    if (vcl::DragQueryFile(drop, 0xFFFFFFFFu, nullptr) > 0) {
        Message.Result = 0;
        ReadDrop(drop);
        // ReadDrop has copied the names into Files by now, so the drop's memory can go.
        vcl::DragFinish(drop);
    } else {
        Files()->Clear();
    }
    DoDropFiles();
    return true;
}

// ---------------------------------------------------------------------------------------

TOstDropTargetFiles::TOstDropTargetFiles(vcl::TComponent* AOwner) : TOstCustomDrapDrop(AOwner) {}

TOstDropTargetFiles::~TOstDropTargetFiles() { Detach(); }

bool TOstDropTargetFiles::Attach(win::HWND Value)
{
    if (attached_ && Value == window_)
        return true;
    Detach();
    if (!Value || !win::IsWindow(Value))
        return false;
    // window_ is set only after the registration succeeds, so Detach revokes only what was
    // registered here.
    if (vcl::RegisterDragDrop(Value, this) != vcl::S_OK) {
        attached_ = false;
        return false;
    }
    attached_ = true;
    window_ = Value;
    return true;
}

void TOstDropTargetFiles::Detach()
{
    if (!window_)
        return;
    const win::HWND was = window_;
    window_ = 0;
    attached_ = false;
    if (win::IsWindow(was))
        vcl::RevokeDragDrop(was);
}

win::HRESULT TOstDropTargetFiles::DragEnter(vcl::IDataObject*, vcl::DWORD, vcl::TPoint, vcl::DWORD&)
{
    return Accept ? vcl::S_OK : vcl::S_FALSE;
}

win::HRESULT TOstDropTargetFiles::DragOver(vcl::DWORD, vcl::TPoint, vcl::DWORD&)
{
    return Accept ? vcl::S_OK : vcl::S_FALSE;
}

win::HRESULT TOstDropTargetFiles::DragLeave() { return Accept ? vcl::S_OK : vcl::S_FALSE; }

win::HRESULT TOstDropTargetFiles::Drop(vcl::IDataObject* DataObject, vcl::DWORD, vcl::TPoint, vcl::DWORD& Effect)
{
    Effect = vcl::DROPEFFECT_NONE;
    if (!Accept)
        return vcl::S_FALSE;
    vcl::HDROP medium = 0;
    // Without a file list in the data, Files keeps the previous paths and OnDropFiles is not
    // called, though the result is still S_OK.
    if (DataObject && DataObject->GetData(vcl::CF_HDROP, &medium)) {
        ReadDrop(medium);
        vcl::ReleaseStgMedium(medium);
        DoDropFiles();
    }
    return vcl::S_OK;
}
