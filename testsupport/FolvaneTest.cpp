/*
 * Gives each test a temporary folder with a root of its own, named by FOLVANE_ROOT, and puts the
 * environment back afterwards. Each change of that variable is followed by win::ResetRoots. The
 * scoped helpers do the same for a single variable or the time zone, and the printers make strings
 * readable in failure messages.
 */
#include "FolvaneTest.h"

#include "WinRoots.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <ctime>

void FolvaneTest::SetUp()
{
    // Saved before the first assertion, since TearDown runs even when SetUp fails. The flag tells
    // an unset variable from an empty one, which qgetenv does not.
    hadRoot_ = qEnvironmentVariableIsSet("FOLVANE_ROOT");
    savedRoot_ = qgetenv("FOLVANE_ROOT");
    // Short base path: Unix-domain socket names under the root must stay short.
    temp_ = std::make_unique<QTemporaryDir>(QStringLiteral("/tmp/fvt-XXXXXX"));
    ASSERT_TRUE(temp_->isValid());
    root_ = temp_->path() + QStringLiteral("/r");
    ASSERT_TRUE(QDir().mkpath(root_));
    UseRoot(root_);
}

void FolvaneTest::TearDown()
{
    if (hadRoot_)
        qputenv("FOLVANE_ROOT", savedRoot_);
    else
        qunsetenv("FOLVANE_ROOT");
    win::ResetRoots();
    temp_.reset();
}

QString FolvaneTest::MakeRoot(const QString& name)
{
    QString path = temp_->path() + QLatin1Char('/') + name;
    QDir().mkpath(path);
    return path;
}

void FolvaneTest::UseRoot(const QString& root)
{
    qputenv("FOLVANE_ROOT", QFile::encodeName(root));
    win::ResetRoots();
}

QString FolvaneTest::ScratchFolder() const
{
    QString path = temp_->path() + QStringLiteral("/scratch");
    QDir().mkpath(path);
    return path;
}

void FolvaneTest::WriteFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(f.write(bytes), bytes.size());
}

QByteArray FolvaneTest::ReadFile(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

ScopedEnv::ScopedEnv(const char* name, const QByteArray& value)
    : name_(name), old_(qgetenv(name)), had_(qEnvironmentVariableIsSet(name))
{
    qputenv(name, value);
    win::ResetRoots();
}

ScopedEnv::~ScopedEnv()
{
    if (had_)
        qputenv(name_.constData(), old_);
    else
        qunsetenv(name_.constData());
    win::ResetRoots();
}

ScopedTimeZone::ScopedTimeZone(const char* zone) : env_("TZ", zone)
{
    ::tzset();
}

// Has to be destroyed after env_ has put TZ back, as tzset reads the variable.
ScopedTimeZone::Resync::~Resync()
{
    ::tzset();
}

namespace {

// Backslashes are doubled first; done last, that would also double the ones added for \r and \n.
void PrintQuoted(QByteArray bytes, std::ostream* os)
{
    *os << '"' << bytes.replace("\\", "\\\\").replace("\r", "\\r").replace("\n", "\\n").toStdString() << '"';
}

} // namespace

void PrintTo(const QString& text, std::ostream* os)
{
    PrintQuoted(text.toUtf8(), os);
}

void PrintTo(const QByteArray& bytes, std::ostream* os)
{
    PrintQuoted(bytes, os);
}
