// SYSTEMTIME / FILETIME conversions. Dates use the proleptic Gregorian calendar, as
// Windows does; day numbers are counted from 1601-01-01, which was a Monday.
#include "platform/kernel/Time.h"

#include <time.h>

namespace {

constexpr int64_t kTicksPerSecond = 10000000;  // FILETIME ticks are 100 ns
// Comes to 864,000,000,000, so day counts need 64-bit arithmetic once they are scaled to ticks.
constexpr int64_t kTicksPerDay = kTicksPerSecond * 86400;
constexpr int64_t kUnixEpochSeconds = 11644473600;  // 1601-01-01 to 1970-01-01

// Days since 1970-01-01 of a civil date (any year).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  // January and February count as the end of the previous year, so a leap day falls last and
  // cannot shift the months after it.
  y -= m <= 2;
  // Division truncates toward zero, so a negative year is lowered by 399 first; this rounds the
  // era down and keeps yoe in 0..399.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // Day of a year that starts on 1 March, counted from 0: 1 March gives 0 and 1 January gives (153
  // * 10 + 2) / 5 = 306.
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 400 years hold 146097 days. For 1970-01-01, era 4 and doe 135080 add up to 719468, so the
  // result is 0.
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// The civil date of a day count since 1970-01-01.
void CivilFromDays(int64_t z, int64_t& y, unsigned& m, unsigned& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // Takes out the leap days before dividing by 365. On the last day of an era, doe 146096 becomes
  // 145999 and gives 399; without the final term it would reach 400.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Inverts the month formula of DaysFromCivil; mp 0 is March and mp 11 is February.
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  // January and February were counted with the previous year, so they get one back.
  y = static_cast<int64_t>(yoe) + era * 400 + (m <= 2);
}

// Negative before 1601; 1970-01-01 gives 134774.
int64_t DaysFrom1601(int64_t y, unsigned m, unsigned d) { return DaysFromCivil(y, m, d) - DaysFromCivil(1601, 1, 1); }

bool IsLeap(unsigned y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// m must be 1..12, since it indexes the table unchecked.
unsigned DaysInMonth(unsigned y, unsigned m) {
  static const unsigned kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}

// The high half is widened before the shift, because a 32-bit value cannot be shifted by 32.
uint64_t ToTicks(const FILETIME& ft) { return (static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime; }

FILETIME FromTicks(uint64_t ticks) { return FILETIME{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)}; }

// tm counts years from 1900 and months from 0, hence the additions; both structures number
// weekdays from Sunday as 0.
void FromTm(const tm& t, long nanoseconds, SYSTEMTIME* st) {
  st->wYear = static_cast<WORD>(t.tm_year + 1900);
  st->wMonth = static_cast<WORD>(t.tm_mon + 1);
  st->wDayOfWeek = static_cast<WORD>(t.tm_wday);
  st->wDay = static_cast<WORD>(t.tm_mday);
  st->wHour = static_cast<WORD>(t.tm_hour);
  st->wMinute = static_cast<WORD>(t.tm_min);
  st->wSecond = static_cast<WORD>(t.tm_sec > 59 ? 59 : t.tm_sec);  // a leap second shows as :59
  st->wMilliseconds = static_cast<WORD>(nanoseconds / 1000000);
}

// The offset of local time from UTC in seconds at the UTC instant `utcSeconds`.
long LocalOffsetAt(time_t utcSeconds) {
  // tm_gmtoff is positive east of UTC and includes any daylight saving in force at that instant.
  tm local;
  localtime_r(&utcSeconds, &local);
  return local.tm_gmtoff;
}

}  // namespace

void GetLocalTime(LPSYSTEMTIME lpSystemTime) {
  // One clock reading supplies both the seconds and the fraction, so the two always belong
  // together.
  timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  tm local;
  localtime_r(&now.tv_sec, &local);
  FromTm(local, now.tv_nsec, lpSystemTime);
}

void GetSystemTime(LPSYSTEMTIME lpSystemTime) {
  timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  tm utc;
  gmtime_r(&now.tv_sec, &utc);
  FromTm(utc, now.tv_nsec, lpSystemTime);
}

void GetSystemTimeAsFileTime(LPFILETIME lpSystemTimeAsFileTime) {
  timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  // Moves the seconds to the 1601 epoch before scaling; nanoseconds below a full 100 are dropped.
  const int64_t ticks = (now.tv_sec + kUnixEpochSeconds) * kTicksPerSecond + now.tv_nsec / 100;
  *lpSystemTimeAsFileTime = FromTicks(static_cast<uint64_t>(ticks));
}

BOOL SystemTimeToFileTime(const SYSTEMTIME* lpSystemTime, LPFILETIME lpFileTime) {
  if (!lpSystemTime || !lpFileTime) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const SYSTEMTIME& st = *lpSystemTime;
  // The month is tested before DaysInMonth uses it. Year 30827 is the last whole year whose ticks
  // fit in a signed 64-bit value. wDayOfWeek is ignored.
  if (st.wYear < 1601 || st.wYear > 30827 || st.wMonth < 1 || st.wMonth > 12 || st.wDay < 1 ||
      st.wDay > DaysInMonth(st.wYear, st.wMonth) || st.wHour > 23 || st.wMinute > 59 || st.wSecond > 59 ||
      st.wMilliseconds > 999) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const int64_t days = DaysFrom1601(st.wYear, st.wMonth, st.wDay);
  const int64_t seconds = ((days * 24 + st.wHour) * 60 + st.wMinute) * 60 + st.wSecond;
  *lpFileTime = FromTicks(static_cast<uint64_t>(seconds * kTicksPerSecond + st.wMilliseconds * 10000));
  return TRUE;
}

BOOL FileTimeToSystemTime(const FILETIME* lpFileTime, LPSYSTEMTIME lpSystemTime) {
  // Refusing values above the signed maximum keeps the quotient and remainder below from going
  // negative.
  if (!lpFileTime || !lpSystemTime || ToTicks(*lpFileTime) > 0x7FFFFFFFFFFFFFFFull) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const int64_t ticks = static_cast<int64_t>(ToTicks(*lpFileTime));
  const int64_t days = ticks / kTicksPerDay;
  int64_t rest = ticks % kTicksPerDay;
  int64_t year;
  unsigned month, day;
  // CivilFromDays counts from 1970, so the 1601 day number is shifted by -134774.
  CivilFromDays(days + DaysFromCivil(1601, 1, 1), year, month, day);
  SYSTEMTIME& st = *lpSystemTime;
  st.wYear = static_cast<WORD>(year);
  st.wMonth = static_cast<WORD>(month);
  st.wDay = static_cast<WORD>(day);
  // Sunday is 0, so Monday must give 1. Day 134774 (1970-01-01) gives 134775 % 7 = 4, a Thursday.
  st.wDayOfWeek = static_cast<WORD>((days + 1) % 7);  // day 0 was a Monday
  st.wHour = static_cast<WORD>(rest / (kTicksPerSecond * 3600));
  rest %= kTicksPerSecond * 3600;
  st.wMinute = static_cast<WORD>(rest / (kTicksPerSecond * 60));
  rest %= kTicksPerSecond * 60;
  st.wSecond = static_cast<WORD>(rest / kTicksPerSecond);
  // Ticks below a millisecond are lost, so converting back may give a slightly earlier time.
  st.wMilliseconds = static_cast<WORD>(rest % kTicksPerSecond / 10000);
  return TRUE;
}

BOOL FileTimeToLocalFileTime(const FILETIME* lpFileTime, LPFILETIME lpLocalFileTime) {
  if (!lpFileTime || !lpLocalFileTime) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const int64_t ticks = static_cast<int64_t>(ToTicks(*lpFileTime));
  // Whole seconds serve only to look up the offset, which is added to the full tick count, so the
  // fraction survives.
  const time_t utc = static_cast<time_t>(ticks / kTicksPerSecond - kUnixEpochSeconds);
  *lpLocalFileTime = FromTicks(static_cast<uint64_t>(ticks + LocalOffsetAt(utc) * kTicksPerSecond));
  return TRUE;
}

BOOL LocalFileTimeToFileTime(const FILETIME* lpLocalFileTime, LPFILETIME lpFileTime) {
  if (!lpLocalFileTime || !lpFileTime) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const int64_t ticks = static_cast<int64_t>(ToTicks(*lpLocalFileTime));
  // Local seconds read as if they were UTC. The inner lookup gives a first offset and the outer
  // one repeats it at the corrected instant, which matters near a daylight saving change.
  const time_t local = static_cast<time_t>(ticks / kTicksPerSecond - kUnixEpochSeconds);
  // The offset that applies at the UTC instant this local time stands for.
  const long offset = LocalOffsetAt(local - LocalOffsetAt(local));
  *lpFileTime = FromTicks(static_cast<uint64_t>(ticks - offset * kTicksPerSecond));
  return TRUE;
}

// Compares unsigned values instead of subtracting, as a 64-bit difference would not fit the LONG
// result. Both pointers must be valid.
LONG CompareFileTime(const FILETIME* lpFileTime1, const FILETIME* lpFileTime2) {
  const uint64_t a = ToTicks(*lpFileTime1), b = ToTicks(*lpFileTime2);
  return a < b ? -1 : a > b ? 1 : 0;
}
