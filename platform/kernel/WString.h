// UTF-16 text helpers: conversion from and to UTF-8, printf-style formatting of UTF-16
// text, length, copy and case-insensitive comparison.
#pragma once

#include <cstdarg>
#include <string>
#include <string_view>

#include "platform/kernel/WinTypes.h"

// UTF-8 -> UTF-16. Invalid input (bad or truncated sequences, overlong forms, surrogate
// code points, values above U+10FFFF) becomes U+FFFD, one per maximal invalid subpart.
// Characters above U+FFFF become surrogate pairs. A null pointer is the empty string.
std::u16string Utf8ToWide(std::string_view utf8);
std::u16string Utf8ToWide(const char* utf8);

// UTF-16 -> UTF-8. An unpaired surrogate becomes U+FFFD. A null pointer is the empty
// string.
std::string WideToUtf8(std::u16string_view wide);
std::string WideToUtf8(const WCHAR* wide);

// File names at the boundary with the system, whose names are bytes: UTF-8 <-> UTF-16
// without loss. A byte that is not part of valid UTF-8 becomes the lone surrogate
// U+DC80..U+DCFF (0x80..0xFF) and turns back into that byte (the mapping Python calls
// "surrogateescape"), so a file whose name is not UTF-8 is stored, listed and opened under
// its own name. Valid UTF-8 converts as above. Other lone surrogates become U+FFFD.
std::u16string NativeToWide(std::string_view native);
std::string WideToNative(std::u16string_view wide);

// printf-style formatting of UTF-16 text, as Windows' wide formatting functions do it:
//   conversions  %d %i (int), %u %x %X %o (unsigned), %c (a WCHAR passed as int), %s
//                (strings, below), %p, %f %F %e %E %g %G (double), %%
//   sizes        h (short / 8-bit text), l (32 bits, as Windows' LONG: %ld %lu %lx),
//                ll and I64 (64 bits: %lld %llu %I64d %I64u %I64x), z and I (size_t)
//   strings      %s and %ls take a UTF-16 string (const WCHAR*), %hs and %S an 8-bit
//                (UTF-8) string (const char*); a null string prints "(null)"
//   flags        - + space # 0; width and precision as numbers or '*' (%.2d %02d %-5s
//                %.3s %*d)
// An unknown conversion is copied to the output as it stands. %n is not supported (it
// is copied as text).
std::u16string FormatW(const WCHAR* format, ...);
std::u16string VFormatW(const WCHAR* format, va_list args);

// Length in code units of a zero-terminated UTF-16 string; 0 for a null pointer.
size_t WStrLen(const WCHAR* s);

// Copies src into dst[0..capacity) and terminates it, cutting src when it does not fit
// (at most capacity - 1 units). Answers the number of units copied. capacity 0 copies
// nothing.
size_t WStrCopy(WCHAR* dst, size_t capacity, std::u16string_view src);

// Ordinal comparison of UTF-16 code units: < 0, 0 or > 0.
int WStrCmp(std::u16string_view a, std::u16string_view b);

// Case-insensitive comparison: both sides are lower-cased unit by unit (ASCII, Latin-1,
// Latin Extended-A, Greek and Cyrillic capitals) and compared as code units.
int WStrCmpI(std::u16string_view a, std::u16string_view b);
bool WStrEqualI(std::u16string_view a, std::u16string_view b);

// The lower-case / upper-case counterpart of one unit (the ranges above), or the unit.
WCHAR WCharToLower(WCHAR c);
WCHAR WCharToUpper(WCHAR c);
std::u16string WStrToLower(std::u16string_view s);

// The documented names of the comparisons, for code written against them. Null
// pointers compare as empty strings.
int _wcsicmp(const WCHAR* a, const WCHAR* b);
int lstrcmpiW(LPCWSTR a, LPCWSTR b);
int lstrlenW(LPCWSTR s);
