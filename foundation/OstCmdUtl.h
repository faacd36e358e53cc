#pragma once

// The command-line parser of the suite's programs: options "-<name>:<value>" (or with
// "/"), an option without separator taking the following bare argument as its value,
// and bare arguments such as a package path. Programs look options up by name.

#include "OstListUtl.h"

#include <QString>
#include <QStringList>

// One parsed argument; Switch and Name are empty for a bare argument.
class TOstCmdOptionItem : public TObject {
public:
    TOstCmdOptionItem(const QString& Switch, const QString& Name, const QString& Value)
        : Switch(Switch), Name(Name), Value(Value)
    {
    }
    QString Switch;
    QString Name;
    QString Value;
};

// The running program's arguments, the program path first, as the system passed them.
QStringList OstGetProcessArguments();

class TOstCmdOptionCollection : public TObject {
public:
    explicit TOstCmdOptionCollection(bool ParseNow = false);
    ~TOstCmdOptionCollection() override;

    // Replaces the items by those of the running program's arguments.
    void Parse();
    // The same for a given argument vector; Arguments[0] is the program path.
    void Parse(const QStringList& Arguments);
    void Clear();

    // The first item of that name (any switch); null for an empty Name or when absent.
    TOstCmdOptionItem* FindOption(const QString& Name) const;
    int GetCount() const { return FItems.GetCount(); }
    TOstCmdOptionItem* GetItem(int Index) const { return FItems.ItemAs<TOstCmdOptionItem>(Index); }

    // The first switch prefix that stands at the start of Arg, and the remainder. "/"
    // counts only when the switch name (up to a value separator) holds no further "/", so
    // that an absolute path stays an argument.
    void SplitSwitch(const QString& Arg, QString& Switch, QString& Rest) const;
    // At the first occurrence of the first separator found: Name the text before it,
    // Text the text after it. False (Text unchanged, Name empty) when none occurs.
    bool SplitValue(QString& Text, QString& Name) const;

    // Splits a command-line text as Windows programs do: runs of characters up to
    // U+0020 outside double quotes separate arguments; each double quote switches
    // quoting and is dropped.
    static QStringList SplitCommandLine(const QString& CommandLine);

    bool CaseSensitive = false;
    // ";"-separated lists, tried in order.
    QString SwitchPrefixes = QStringLiteral("-;/");
    QString ValueSeparators = QStringLiteral(":");
    // The program path followed by every argument, each after one blank.
    QString CommandLine;

private:
    TOstObjectCollection FItems;
};
