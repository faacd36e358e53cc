#pragma once

#include <gtest/gtest.h>

#include <QString>
#include <QStringList>

#include <memory>
#include <ostream>

#include <QTemporaryDir>

#include "WaitUntil.h"

// Every test runs in a bundle of its own: FOLVANE_ROOT points at a fresh temporary
// folder for the test's duration, so no test sees the real home folder or another
// test's files. MakeRoot gives further bundles for tests that simulate several PCs.
class FolvaneTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The bundle of this test.
    const QString& Root() const { return root_; }
    // A further, empty bundle inside this test's temporary folder.
    QString MakeRoot(const QString& name);
    // Switches the process to another bundle (and back with Root()).
    void UseRoot(const QString& root);
    // A scratch folder that belongs to no bundle.
    QString ScratchFolder() const;

    static void WriteFile(const QString& path, const QByteArray& bytes);
    static QByteArray ReadFile(const QString& path);

private:
    std::unique_ptr<QTemporaryDir> temp_;
    QString root_;
    QByteArray savedRoot_;
    bool hadRoot_ = false;
};

// Sets an environment variable for the scope and restores the old value.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const QByteArray& value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    QByteArray name_;
    QByteArray old_;
    bool had_;
};

// Puts the process into the time zone TZ for the scope (the C library reads it again on
// the way in and out), e.g. ScopedTimeZone zone("America/New_York").
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char* zone);
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

private:
    // Destroyed after env_ has put TZ back.
    struct Resync {
        ~Resync();
    } resync_;
    ScopedEnv env_;
};

// Readable failures: texts and bytes print as quoted UTF-8 with CR and LF spelled out.
void PrintTo(const QString& text, std::ostream* os);
void PrintTo(const QByteArray& bytes, std::ostream* os);
