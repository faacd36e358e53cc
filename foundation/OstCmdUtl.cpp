/*
 * Turns an argument vector into a list of switch, name and value items. Parse walks the arguments
 * once, lets SplitSwitch cut off the prefix and SplitValue part name from value, and holds back a
 * switch without a value until the next argument decides what it gets. The prefixes and separators
 * must be set before Parse, whereas CaseSensitive matters only when FindOption runs.
 * SplitCommandLine makes an argument list from a single text and touches no object.
 */
#include "OstCmdUtl.h"

#include "WinLocale.h"

#include <QCoreApplication>
#include <QFile>

namespace {

// The process's argument vector as it was started. The kernel's copy comes first: the
// application object's list has lost the switches that Qt takes for itself ("-style",
// "-reverse", "-session" ...), which are the program's arguments all the same.
QStringList ProcessArguments()
{
    QFile file(QStringLiteral("/proc/self/cmdline"));
    QStringList arguments;
    if (file.open(QIODevice::ReadOnly)) {
        const QByteArray all = file.readAll();
        for (const QByteArray& part : all.split('\0'))
            arguments.append(QFile::decodeName(part));
        // The kernel ends every argument with a zero, so "a", zero, "b", zero splits into "a", "b"
        // and an empty part. Only that last part is removed; empty arguments in the middle stay,
        // which keeps the positions right.
        if (!arguments.isEmpty() && all.endsWith('\0'))
            arguments.removeLast();
    }
    if (arguments.isEmpty() && QCoreApplication::instance())
        return QCoreApplication::arguments();
    return arguments;
}

QStringList ListOf(const QString& text)
{
    return text.split(QLatin1Char(';'), Qt::SkipEmptyParts);
}

} // namespace

TOstCmdOptionCollection::TOstCmdOptionCollection(bool ParseNow)
{
    // Parsing here uses the default prefixes and separators. To use others, construct with False,
    // set them and then call Parse.
    if (ParseNow)
        Parse();
}

TOstCmdOptionCollection::~TOstCmdOptionCollection() = default;

QStringList OstGetProcessArguments()
{
    return ProcessArguments();
}

void TOstCmdOptionCollection::Clear()
{
    FItems.Clear();
}

void TOstCmdOptionCollection::Parse()
{
    Parse(ProcessArguments());
}

void TOstCmdOptionCollection::Parse(const QStringList& Arguments)
{
    Clear();
    CommandLine = Arguments.isEmpty() ? QString() : Arguments.front();

    bool pending = false;
    QString pendingSwitch, pendingName;
    // Stores a waiting switch that got no value, with an empty Value. With "-C -T:x" the items are
    // C without a value and then T with "x"; with "-C ALL" the bare argument becomes the value of
    // C. A lone prefix without a name is dropped here.
    auto flushPending = [&] {
        if (pending && !pendingName.isEmpty())
            FItems.Add(new TOstCmdOptionItem(pendingSwitch, pendingName, QString()));
        pending = false;
    };

    for (int i = 1; i < Arguments.size(); ++i) {
        QString arg = Arguments.at(i);
        CommandLine += QLatin1Char(' ') + arg;
        // Quotes that are still part of the argument are taken off and doubled quotes inside
        // become single ones. CommandLine has already received the argument unchanged.
        if (arg.size() >= 2 && arg.front() == u'"' && arg.back() == u'"') {
            arg = arg.mid(1, arg.size() - 2);
            arg.replace(QLatin1String("\"\""), QLatin1String("\""));
        }
        // An empty argument makes no item and leaves a waiting switch waiting.
        if (arg.isEmpty())
            continue;
        QString sw, rest;
        SplitSwitch(arg, sw, rest);
        if (sw.isEmpty()) {
            if (pending)
                FItems.Add(new TOstCmdOptionItem(pendingSwitch, pendingName, arg));
            else
                FItems.Add(new TOstCmdOptionItem(QString(), QString(), arg));
            pending = false;
            continue;
        }
        QString name;
        if (SplitValue(rest, name)) {
            // The waiting switch goes in first, so that the items keep the order of the arguments.
            // After SplitValue, rest holds only the value.
            flushPending();
            FItems.Add(new TOstCmdOptionItem(sw, name, rest));
            continue;
        }
        flushPending();
        pending = true;
        pendingSwitch = sw;
        pendingName = rest;
    }
    flushPending();
}

TOstCmdOptionItem* TOstCmdOptionCollection::FindOption(const QString& Name) const
{
    if (Name.isEmpty())
        return nullptr;
    for (int i = 0; i < FItems.GetCount(); ++i) {
        TOstCmdOptionItem* item = GetItem(i);
        if (CaseSensitive ? item->Name == Name : win::EqualIgnoreCase(item->Name, Name))
            return item;
    }
    return nullptr;
}

void TOstCmdOptionCollection::SplitSwitch(const QString& Arg, QString& Switch, QString& Rest) const
{
    for (const QString& prefix : ListOf(SwitchPrefixes)) {
        if (!Arg.startsWith(prefix))
            continue;
        QString rest = Arg.mid(prefix.size());
        // An absolute path is an argument, not a switch: a "/" switch name holds no "/".
        if (prefix == QLatin1String("/")) {
            // SplitValue changes its text, so it works on a copy. "/home/x" has the name "home/x"
            // and stays an argument, while "/T:a/b" has the name "T" and counts as a switch
            // although its value holds a "/".
            QString text = rest;
            QString name;
            if (!SplitValue(text, name))
                name = rest;
            if (name.contains(u'/'))
                continue;
        }
        Switch = prefix;
        Rest = rest;
        return;
    }
    Switch.clear();
    Rest = Arg;
}

bool TOstCmdOptionCollection::SplitValue(QString& Text, QString& Name) const
{
    // The order of the list decides, not the position in Text. Only one cut is made: with ":" as
    // separator, "T:a:b" gives the name "T" and the text "a:b".
    for (const QString& separator : ListOf(ValueSeparators)) {
        const qsizetype at = Text.indexOf(separator);
        if (at >= 0) {
            Name = Text.left(at);
            Text = Text.mid(at + separator.size());
            return true;
        }
    }
    Name.clear();
    return false;
}

QStringList TOstCmdOptionCollection::SplitCommandLine(const QString& CommandLine)
{
    QStringList arguments;
    QString current;
    // Kept apart from current being empty, so that a pair of quotes with nothing between them
    // still yields an empty argument. The text a "b c" "" gives three arguments: a, b c and an
    // empty one.
    bool inArgument = false;
    bool quoted = false;
    for (const QChar c : CommandLine) {
        if (c == u'"') {
            quoted = !quoted;
            inArgument = true;
            continue;
        }
        if (!quoted && c.unicode() <= 0x20) {
            if (inArgument)
                arguments.append(current);
            current.clear();
            inArgument = false;
            continue;
        }
        current.append(c);
        inArgument = true;
    }
    // The last argument has no blank after it to close it. A quote left open simply runs to the
    // end of the text.
    if (inArgument)
        arguments.append(current);
    return arguments;
}
