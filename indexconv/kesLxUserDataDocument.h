#pragma once

// Conversion and merge of a user's check-list, bookmark and memo documents: conversion
// gives every entry this PC's identity fields, a new entry id and new data-file names;
// merge brings the entries of one document into another of the same kind.

#include "kesLxFolReferFile.h"

#include <QString>
#include <QStringList>

class TOstMLNode;
class TOstMLDocumentParser;

// FileList, where given, collects the data-file names (name and extension) that
// conversion made and that merge keeps up to date.

bool KesConvertUserDataDocument(const QString& SourceFile, const QString& DestFile, TLxUserDataKind Kind,
                                QStringList* FileList);
// The number of entries converted directly below Parent; SourceFolder and DestFolder end
// in a delimiter.
int KesConvertUserDataItems(TOstMLNode* Parent, TLxUserDataKind Kind, const QString& SourceFolder,
                            QStringList* FileList, const QString& DestFolder);
// Whether the entry's data file was copied under its new name (True also for an entry
// without a data file). The entry keeps its old name when the copy fails.
bool KesRenameUserDataFile(TOstMLNode* Item, TLxUserDataKind Kind, const QString& SourceFolder,
                           QStringList* FileList, const QString& DestFolder);
// Whether the merge ran through and the destination was written when it changed.
bool KesMergeUserDataDocument(const QString& DestFile, const QString& SourceFile, const QString& ElementName,
                              TLxUserDataKind Kind, QStringList* FileList);
bool KesMergeUserDataNodes(TOstMLDocumentParser* Document, TOstMLNode* DestParent, TOstMLNode* SourceParent,
                           const QString& Host, const QString& User, TLxUserDataKind Kind, QStringList* FileList);
// Whether Name ends with "_" + Host (ignoring case); Base is Name without it, Full the
// name with it.
bool KesSplitHostSuffix(const QString& Name, const QString& Host, QString& Base, QString& Full);
// The root element of the kind's document ("checklist", "bookmark", "memo"); empty for
// other kinds.
QString KesUserDataRootElement(TLxUserDataKind Kind);
