#pragma once

// Files dropped from the desktop onto a window, handed to the owner as a list of paths.
// Two ways, one component each: TOstDrapDropFiles reads the WM_DROPFILES message that
// the owner's window procedure passes it; TOstDropTargetFiles registers itself as the
// window's drop target (the browser control uses it for drops onto a page).

#include "VclClasses.h"
#include "VclControls.h"

#include <memory>

class TOstCustomDrapDrop : public vcl::TComponent {
public:
    explicit TOstCustomDrapDrop(vcl::TComponent* AOwner);
    ~TOstCustomDrapDrop() override;

    win::HWND Window() const { return window_; }
    bool Attached() const { return attached_; }
    // The paths of the last drop, in the order the desktop gave them.
    vcl::TStrings* Files() const { return files_.get(); }
    void SetWindow(win::HWND Value);

    virtual bool Attach(win::HWND Value) = 0;
    virtual void Detach() = 0;

    vcl::TNotifyEvent OnDropFiles;

    // A path is read into a buffer of this many characters, its terminator included.
    static constexpr int FileNameBufferSize = 4096;

protected:
    virtual void DoDropFiles();
    // Fills Files from a drop (names cut to the buffer, trimmed, empty ones skipped).
    void ReadDrop(vcl::HDROP Drop);

    win::HWND window_ = 0;
    bool attached_ = false;

private:
    std::unique_ptr<vcl::TStrings> files_;
};

class TOstDrapDropFiles : public TOstCustomDrapDrop {
public:
    explicit TOstDrapDropFiles(vcl::TComponent* AOwner);
    ~TOstDrapDropFiles() override;
    bool Attach(win::HWND Value) override;
    void Detach() override;
    // True for WM_DROPFILES, which it takes; the owner then stops processing the message.
    bool HandleMessage(vcl::TMessage& Message);
};

class TOstDropTargetFiles : public TOstCustomDrapDrop, public vcl::IDropTarget {
public:
    explicit TOstDropTargetFiles(vcl::TComponent* AOwner);
    ~TOstDropTargetFiles() override;
    bool Attach(win::HWND Value) override;
    void Detach() override;

    bool Accept = false;

    win::HRESULT DragEnter(vcl::IDataObject* DataObject, vcl::DWORD KeyState, vcl::TPoint Point, vcl::DWORD& Effect) override;
    win::HRESULT DragOver(vcl::DWORD KeyState, vcl::TPoint Point, vcl::DWORD& Effect) override;
    win::HRESULT DragLeave() override;
    win::HRESULT Drop(vcl::IDataObject* DataObject, vcl::DWORD KeyState, vcl::TPoint Point, vcl::DWORD& Effect) override;
};
