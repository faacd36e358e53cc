#pragma once

// Manual packages (".fol") for tests, benchmarks and a first library: the description
// "tarnix/tarnix.xml", the topics, content and find databases under "tarnix/database/"
// and, for a PDF manual, "tarnix/pdf/<model>.pdf", packed by the archive library.

#include "FixtureManual.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdint>

namespace folpack {

struct Page {
    QString Url;   // inside the manual, "text/c1.html"
    QString Title;
    QString Html;
    int Level = 1; // in the table of contents, below the manual's own entry
};

struct Resource {
    QString Url;
    QString Type;
    QByteArray Data;
};

struct Package {
    QString Model = QStringLiteral("SAMPLE");
    QString Version = QStringLiteral("A");
    QString Display = QStringLiteral("Sample");
    QString Language = QStringLiteral("English");
    std::uint32_t LangId = 0x0409;
    QString Title = QStringLiteral("Sample manual");
    QString Book = QStringLiteral("Book 1");
    QString HeadNumber;
    QString Generator = QStringLiteral("makefol 1.0");
    int Dbver = 5;
    int Auther = 0;
    int DocClass = 0;
    int Media = 0;
    QString IssueYear;
    QString IssueMonth;
    qint64 Made = 0x65000000; // seconds since 1970
    // Category: product, series, units, model (the types are the document class).
    QString Product = QStringLiteral("Samples");
    QString Series = QStringLiteral("Sample series");
    QList<Page> Pages;
    QList<Resource> Resources;
    QByteArray Pdf;
    // Replaces the generated description when not empty (tests of refusals).
    QByteArray Description;
    // Entries left out of the archive ("tarnix/pdf/...", tests of failures).
    QList<QString> Omit;
    // Paragraphs are found by their anchor on the page ("<model>-PG3.P2" for id="P2" of the
    // third page) rather than by an id of their own.
    bool AnchoredIds = false;
    // The document type of the category, as the trees and the tab show it; empty: "Manual"
    // ("PDF" for a PDF manual).
    QString TypeName;
    // The illustration pages of the topics database and their pictures.
    QList<fixture::IllustPage> Illusts;
    QList<fixture::IllustImage> IllustImages;
};

// The description text as a package carries it (UTF-8 with byte-order mark).
QByteArray DescriptionOf(const Package& P);
// A one-page PDF document showing Text.
QByteArray MinimalPdf(const QString& Text);
// A small PNG picture.
QByteArray SamplePicture(int Width, int Height, std::uint32_t Rgb);

// The pages and every other file of Folder, with its sub-folders, into P.Pages and
// P.Resources, all below "text/" so that the pages' relative links hold. The first page is
// StartPage (a path inside Folder), else "index.html" (or "index.htm") of the folder, else
// the first page by name. The pages follow in the order of the contents: below the
// manual's entry the first page and what it links to, each page with the pages of its
// folder that it links to below it, a folder's "index.html" heading the folder's pages
// (those that no page of the folder links to follow in name order). Titles are decoded.
bool ReadFolder(const QString& Folder, Package& P, const QString& StartPage = QString(), QString* Error = nullptr);
// Text with its character references decoded, as the page engine's parser decodes them.
QString DecodeCharacterReferences(const QString& Text);
// Page Number (from 1) of P as the package stores it: with an anchor of the page's
// navigation id at the top of its body, unless an element of the page carries that id, and
// one for every paragraph the search data names. A page's id is its first heading's id
// when that names the manual ("<model>-..."), else "<model>-PG<number>": an id of the page
// itself (ids such as "overview" repeat from page to page) under the manual's model, by
// which the viewer finds the manual and the topic of the contents.
QString StoredPageHtml(const Package& P, int Number);
// The topic and search databases that the package of P carries.
bool WriteSearchDatabases(const Package& P, const QString& TopicsFile, const QString& FindFile, QString* Error = nullptr);
// Writes the package file (an existing one is replaced).
bool WritePackage(const Package& P, const QString& OutFile, QString* Error = nullptr);

// The built-in sample library: manuals in English and Japanese with chapters, pop-up
// notes, pictures and one PDF manual, each with the figures of its illustration type,
// whose callouts name its own chapters and those of a manual in the other language.
// Size scales the chapters (1 small).
QList<Package> SampleManuals(int Size = 1);
// A generated HTML manual of about Chapters chapters (benchmarks and tests).
Package GeneratedManual(int Index, int Chapters, const QString& Model, const QString& Version);
// A generated HTML manual with one page per chapter, section and subsection, so that its
// table of contents goes three levels deep, and anchored paragraph ids.
Package GeneratedDeepManual(int Index, int Chapters, const QString& Model, const QString& Version);
// Writes every sample as "<folder>/<model>_<version>.fol"; the files written.
QList<QString> WriteSamples(const QString& Folder, int Size = 1, QString* Error = nullptr);

} // namespace folpack
