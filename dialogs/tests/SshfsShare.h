#pragma once

// A folder of this machine reached as a network folder: an sshfs mount over SSH on the
// loopback interface, with a daemon and keys made for the test (as the shared-folder
// scripts do). Needs the superuser, /dev/fuse, sshfs and sshd; Missing() names what is
// not there. The mount goes, and the daemon with it, when the object goes.

#include "TestProcess.h"

#include <QString>
#include <QStringList>

#include <memory>

class SshfsShare {
public:
    SshfsShare() = default;
    ~SshfsShare();
    SshfsShare(const SshfsShare&) = delete;
    SshfsShare& operator=(const SshfsShare&) = delete;

    // Empty when a mount can be made here.
    static QString Missing();
    // Mounts Folder at a new folder under Work (both absolute); the mount point, empty
    // on failure.
    QString Mount(const QString& Folder, const QString& Work);
    // Holds the mount's client still (its users wait), and lets it go on.
    bool Hold();
    bool Release();

private:
    bool StartDaemon(const QString& Work);
    void Unmount(const QString& Point);

    std::unique_ptr<TestProcess> daemon_;
    QString work_;
    int port_ = 0;
    std::vector<std::unique_ptr<TestProcess>> clients_;
    QStringList points_;
};
