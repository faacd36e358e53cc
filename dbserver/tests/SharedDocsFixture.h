#pragma once

// Staged manuals of a PC whose documents are shared, the convert marker a conversion
// leaves, and the extended task file that the database server fills from them.

#include "OstIOUtl.h"
#include "kesLxFovAsyncTaskCommand.h"
#include "kesLxFovIOManager.h"

#include "WinTime.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <gtest/gtest.h>

inline void ShareFixtureDocuments(const QString& Root, bool Shared)
{
    TLxFolReferParam* param = KesGetIOManager()->GetParam(0);
    param->Share = Shared;
    param->SetPath(Root + QStringLiteral("/share"));
    param->Database = 1;
}

// A staged manual "<related>/<prefix>/<Name>.oxml", with or without its derived database.
inline void StageFixtureManual(const QString& Name, bool Derived)
{
    TLxFovIOManager* io = KesGetIOManager();
    QStringList files{io->GetRelatedFolder() + TLxFovIOManager::GetManualSubPath(Name + QStringLiteral(".oxml"))};
    if (Derived)
        files << io->GetDatabaseFolder(true, 3, true, 0) + TLxFovIOManager::GetManualSubPath(Name + QStringLiteral("-FX2.osql"));
    for (const QString& file : files) {
        QDir().mkpath(QFileInfo(file).path());
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << file.toStdString();
    }
}

// The marker of a conversion that ended a minute ago.
inline QString WriteFixtureConvertMarker()
{
    TLxFovIOManager* io = KesGetIOManager();
    EXPECT_TRUE(io->WriteConvertUpdateFile());
    const QString marker = io->GetConvertUpdateFileName();
    EXPECT_TRUE(OstSetFileDateTime(marker, 0, win::Now() - 60.0 / 86400.0));
    return marker;
}

inline QString ExtendedTaskFile()
{
    return KesGetIOManager()->GetAsyncTaskCommands(ludkEXTENDED)->GetTaskFilePath();
}

inline QStringList ExtendedTaskLines()
{
    QFile f(ExtendedTaskFile());
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QString text = QString::fromUtf8(f.readAll());
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    return text.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
}
