#pragma once

// Reading a package's description ("tarnix/tarnix.xml") straight out of the package and
// checking that the package can be installed. The description's fields, lists and index
// rows are TLxTarnixXml's; what needs the archive library lives here.

#include "LxTarnixXml.h"

#include <QString>

#include <cstdint>

// The longest model or version a package may bring: they name the manual's files.
constexpr int KES_MAX_MANUAL_NAME = 64;

// The largest package document read into memory (bytes as the archive declares them).
constexpr std::uint32_t KES_MAX_PACKAGE_DOCUMENT = 8u * 1024u * 1024u;

// Extracts EntryName of ArchiveFile into memory and loads Parser from its text (code
// page 65001 afterwards). Code is the extraction's code.
bool KesReadPackageDocument(const QString& ArchiveFile, const QString& EntryName, TOstMLDocumentParser* Parser,
                            std::int32_t& Code);
bool KesExtractPackageFile(const QString& ArchiveFile, const QString& EntryName, const QString& DestFile);

// Reads and checks the description of a package into Xml. PackageFile is recorded as
// the manual's path; ArchiveFile is the file opened (the package or a copy of it).
// False with ErrorText on every refusal.
bool KesReadTarnixPackage(TLxTarnixXml& Xml, const QString& PackageFile, const QString& ArchiveFile,
                          QString& ErrorText);

// A decimal number with an optional sign and fraction ("3.5", "-2"); Default otherwise.
double OstStrToDecimal(const QString& Text, double Default);
