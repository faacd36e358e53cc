#pragma once

// Text and the 8-bit code pages: conversion, the encoding detection applied to every
// markup file read, and the encoder used to write them.

#include <QByteArray>
#include <QString>

#include <cstdint>

// UTF-16 text to bytes of a code page (0 or below: the system ANSI code page). Empty
// when the conversion is refused; bytes after a zero byte are dropped.
QByteArray OstUnicodeToAnsi(const QString& Text, int CodePage);
// Bytes of a code page (0 or below: the system ANSI code page) to text; empty when the
// conversion is refused.
QString OstAnsiToUnicode(const QByteArray& Data, int CodePage);
QString OstAnsiStringToUnicode(const QByteArray& Text, int CodePage);

// The bytes that stand for Text: 1200 UTF-16LE, 65001 UTF-8, else the code page; no
// byte-order mark. They end before the first zero byte (zero unit for 1200).
QByteArray OstEncodeText(const QString& Text, int CodePage);

// Reads Length bytes: a UTF-16LE or UTF-8 byte-order mark, else a declared encoding or
// charset (a markup "<?xml" declaration without one means UTF-8), else the caller's
// Charset, else the caller's CodePage. On return CodePage and Charset are what was
// detected (unchanged when nothing was).
void OstDecodeText(const char* Data, int Length, int& CodePage, QString& Text, QString& Charset);
void OstDecodeText(const QByteArray& Data, int& CodePage, QString& Text, QString& Charset);

// The first of the positions 0..Count-1 at which Name stands, ignoring ASCII case; the
// scan ends at a zero. Null for null arguments or Count <= 0.
const char* OstFindTextA(const char* Buffer, const char* Name, int Count);
const char16_t* OstFindTextW(const char16_t* Buffer, const char16_t* Name, int Count);

std::uint64_t OstMakeInt64(std::uint32_t High, std::uint32_t Low);
