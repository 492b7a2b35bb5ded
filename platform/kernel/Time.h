// Calendar time: SYSTEMTIME and FILETIME with Win32 layouts and conversions.
#pragma once

#include "platform/kernel/WinTypes.h"

// 16 bytes: eight WORDs in this order (file formats store it as such).
struct SYSTEMTIME {
  WORD wYear;
  WORD wMonth;      // 1..12
  WORD wDayOfWeek;  // 0 = Sunday
  WORD wDay;        // 1..31
  WORD wHour;
  WORD wMinute;
  WORD wSecond;
  WORD wMilliseconds;
};
typedef SYSTEMTIME* LPSYSTEMTIME;
typedef SYSTEMTIME* PSYSTEMTIME;
static_assert(sizeof(SYSTEMTIME) == 16, "SYSTEMTIME is 16 bytes");

// 100 ns intervals since 1601-01-01 00:00:00 UTC, split in two 32-bit halves.
struct FILETIME {
  DWORD dwLowDateTime;
  DWORD dwHighDateTime;
};
typedef FILETIME* LPFILETIME;
typedef FILETIME* PFILETIME;
static_assert(sizeof(FILETIME) == 8, "FILETIME is 8 bytes");

// Now, in local time / in UTC, to the millisecond, with the day of the week.
void GetLocalTime(LPSYSTEMTIME lpSystemTime);
void GetSystemTime(LPSYSTEMTIME lpSystemTime);
void GetSystemTimeAsFileTime(LPFILETIME lpSystemTimeAsFileTime);

// Field-wise conversions (no time zone). SystemTimeToFileTime ignores wDayOfWeek and
// fails with ERROR_INVALID_PARAMETER for fields out of range (year 1601..30827, a day
// that does not exist in its month, hour > 23, ...). FileTimeToSystemTime fails for
// values above 0x7FFFFFFFFFFFFFFF.
BOOL SystemTimeToFileTime(const SYSTEMTIME* lpSystemTime, LPFILETIME lpFileTime);
BOOL FileTimeToSystemTime(const FILETIME* lpFileTime, LPSYSTEMTIME lpSystemTime);

// UTC <-> local time with the current time zone rules for that instant.
BOOL FileTimeToLocalFileTime(const FILETIME* lpFileTime, LPFILETIME lpLocalFileTime);
BOOL LocalFileTimeToFileTime(const FILETIME* lpLocalFileTime, LPFILETIME lpFileTime);

// -1, 0 or 1.
LONG CompareFileTime(const FILETIME* lpFileTime1, const FILETIME* lpFileTime2);
