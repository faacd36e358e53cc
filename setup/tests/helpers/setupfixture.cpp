// Makes the signed packages of the setup's and the updater's tests, with a throwaway key
// of their own; one command per start, exit code 0 when it was made.
//
//   setupfixture keyring <folder>                a new key in <folder>/gnupg and its
//                                                public keyring <folder>/folvane-keyring.gpg
//   setupfixture package <file> <version>        a Debian package of that version
//   setupfixture sign <folder> <file> <signature>   a detached signature by the key of
//                                                <folder>
//
// The key's agent is ended before the command ends.

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

namespace {

bool Run(const QString& program, const QStringList& args)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.start(program, args);
    return process.waitForStarted(30000) && process.waitForFinished(120000) &&
           process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

QStringList Gpg(const QString& home)
{
    return {QStringLiteral("--batch"), QStringLiteral("--quiet"), QStringLiteral("--homedir"), home,
            QStringLiteral("--pinentry-mode"), QStringLiteral("loopback"), QStringLiteral("--passphrase"), QString()};
}

void EndAgent(const QString& home)
{
    Run(QStringLiteral("gpgconf"), {QStringLiteral("--homedir"), home, QStringLiteral("--kill"), QStringLiteral("all")});
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    const QString command = args.value(0);
    if (command == QLatin1String("keyring") && args.size() == 2) {
        const QString home = args.at(1) + QStringLiteral("/gnupg");
        if (!QDir().mkpath(home) || !QFile::setPermissions(home, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
            return 1;
        bool ok = Run(QStringLiteral("gpg"), Gpg(home) + QStringList{QStringLiteral("--quick-gen-key"),
                                                                     QStringLiteral("Folvane Tests <tests@example.org>"),
                                                                     QStringLiteral("ed25519"), QStringLiteral("sign"),
                                                                     QStringLiteral("never")});
        ok = ok && Run(QStringLiteral("gpg"), Gpg(home) + QStringList{QStringLiteral("--output"),
                                                                      args.at(1) + QStringLiteral("/folvane-keyring.gpg"),
                                                                      QStringLiteral("--export")});
        EndAgent(home);
        return ok ? 0 : 1;
    }
    if (command == QLatin1String("package") && args.size() == 3) {
        QTemporaryDir tree;
        QDir().mkpath(tree.path() + QStringLiteral("/DEBIAN"));
        QFile control(tree.path() + QStringLiteral("/DEBIAN/control"));
        if (!control.open(QIODevice::WriteOnly))
            return 1;
        control.write("Package: folvane-viewer\nVersion: " + args.at(2).toUtf8() +
                      "\nArchitecture: all\nMaintainer: Tests <tests@example.org>\nDescription: a package of the tests\n");
        control.close();
        return Run(QStringLiteral("dpkg-deb"), {QStringLiteral("--build"), QStringLiteral("--root-owner-group"), tree.path(),
                                                args.at(1)})
                   ? 0
                   : 1;
    }
    if (command == QLatin1String("sign") && args.size() == 4) {
        const QString home = args.at(1) + QStringLiteral("/gnupg");
        QFile::remove(args.at(3));
        const bool ok = Run(QStringLiteral("gpg"), Gpg(home) + QStringList{QStringLiteral("--output"), args.at(3),
                                                                           QStringLiteral("--detach-sign"), args.at(2)});
        EndAgent(home);
        return ok ? 0 : 1;
    }
    return 2;
}
