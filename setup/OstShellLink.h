#pragma once

// A shell link: here a desktop entry file ("[Desktop Entry]", Type=Application) that
// starts a program with its arguments in its working folder, with its icon and, as the
// application user model identifier, the window class by which the desktop groups the
// program's windows (StartupWMClass). The link is built in memory and written by
// SaveToFile; every step is logged.

#include "WinObject.h"

#include <QString>

#include <functional>
#include <memory>

class TOstShellLink : public win::TObject {
public:
    using TLogHandler = std::function<void(TOstShellLink* Sender, const QString& Text)>;

    explicit TOstShellLink(TLogHandler LogHandler = nullptr);
    TOstShellLink(const QString& Target, TLogHandler LogHandler, int ShowCommand, int IconIndex, const QString& IconFile,
                  const QString& WorkingDirectory, const QString& Arguments);
    ~TOstShellLink() override;

    void Clear();
    bool SetParam(const QString& Target, const QString& Arguments, int ShowCommand, int IconIndex,
                  const QString& IconFile, const QString& WorkingDirectory);
    bool SaveToFile(const QString& FileName, bool Remember);
    void SetAppUserModelID(const QString& Id);

    // The entry's text as SaveToFile writes it; empty without a link.
    QString EntryText(const QString& FileName) const;

    bool ReadOnly = false;
    TLogHandler LogHandler;

protected:
    virtual void DoLog(const QString& Text);

    bool NewShellLink();
    void FreeShellLink();

private:
    struct Link;
    bool Call(const QString& Name, const QString& Arguments, const std::function<bool()>& Step);

    std::unique_ptr<Link> FLink;
};
