// SYSTEMTIME / FILETIME layouts and conversions.
#include "platform/kernel/Time.h"

#include <time.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace {

// Checks the memory layout of the two time structures and the conversions between calendar fields
// and 64-bit tick counts. This helper joins the two halves of a FILETIME into one number, so that
// tests can compare and subtract times. Fixed instants are converted both ways, impossible ones
// must be refused, and the current time is compared with the C library's local time.
uint64_t Ticks(const FILETIME& ft) { return (uint64_t{ft.dwHighDateTime} << 32) | ft.dwLowDateTime; }

TEST(SystemTimeTest, LayoutIsEightWordsInWindowsOrder) {
  // Eight 16-bit fields without padding make 16 bytes. The day of the week stands between month
  // and day, so the initializers below read year, month, weekday, day.
  static_assert(sizeof(SYSTEMTIME) == 16);
  EXPECT_EQ(offsetof(SYSTEMTIME, wYear), 0u);
  EXPECT_EQ(offsetof(SYSTEMTIME, wMonth), 2u);
  EXPECT_EQ(offsetof(SYSTEMTIME, wDayOfWeek), 4u);
  EXPECT_EQ(offsetof(SYSTEMTIME, wDay), 6u);
  EXPECT_EQ(offsetof(SYSTEMTIME, wHour), 8u);
  EXPECT_EQ(offsetof(SYSTEMTIME, wMinute), 10u);
  EXPECT_EQ(offsetof(SYSTEMTIME, wSecond), 12u);
  EXPECT_EQ(offsetof(SYSTEMTIME, wMilliseconds), 14u);
  EXPECT_EQ(sizeof(FILETIME), 8u);
}

TEST(SystemTimeTest, ConversionsAtKnownInstants) {
  struct Case {
    SYSTEMTIME st;
    uint64_t ticks;
  };
  // A tick is 100 nanoseconds, counted from the start of 1601. The Unix epoch is 134774 days
  // later, and 134774 times 864000000000 ticks per day gives 116444736000000000. A fraction of 250
  // ms adds 2500000 ticks.
  const Case cases[] = {
      {{1601, 1, 1, 1, 0, 0, 0, 0}, 0},                             // the epoch, a Monday
      {{1970, 1, 4, 1, 0, 0, 0, 0}, 116444736000000000ull},         // the Unix epoch, a Thursday
      {{2000, 2, 2, 29, 23, 59, 59, 999}, 125963423999990000ull},   // leap day, a Tuesday
      {{2024, 12, 2, 31, 12, 30, 15, 250}, 133801218152500000ull},  // a Tuesday
  };
  for (const Case& c : cases) {
    FILETIME ft;
    ASSERT_TRUE(SystemTimeToFileTime(&c.st, &ft)) << c.st.wYear;
    EXPECT_EQ(Ticks(ft), c.ticks) << c.st.wYear;
    SYSTEMTIME back;
    ASSERT_TRUE(FileTimeToSystemTime(&ft, &back));
    // A byte comparison works because the structure has no padding. It also covers the weekday,
    // which a tick count does not carry and which must be worked out again.
    EXPECT_EQ(std::memcmp(&back, &c.st, sizeof back), 0) << c.st.wYear << " day of week " << back.wDayOfWeek;
  }
}

TEST(SystemTimeTest, InvalidFieldsAreRefused) {
  // The rows break one limit after another: a year before 1601, 29 February in a common year,
  // month 13, day 0, hour 24, minute 60 and 1000 milliseconds.
  const SYSTEMTIME bad[] = {
      {1600, 12, 0, 31, 0, 0, 0, 0},  {2023, 2, 0, 29, 0, 0, 0, 0},       {2024, 13, 0, 1, 0, 0, 0, 0},
      {2024, 1, 0, 0, 0, 0, 0, 0},    {2024, 1, 0, 1, 24, 0, 0, 0},       {2024, 1, 0, 1, 0, 60, 0, 0},
      {2024, 1, 0, 1, 0, 0, 0, 1000}, {0xFFFF, 0, 0, 0, 0xFFFF, 0, 0, 0},  // the task list's "unset"
  };
  for (const SYSTEMTIME& st : bad) {
    FILETIME ft;
    EXPECT_FALSE(SystemTimeToFileTime(&st, &ft)) << st.wYear << "-" << st.wMonth << "-" << st.wDay;
  }
  // The low half comes first, so this sets the top bit of the 64-bit count, which would be
  // negative as a signed number.
  const FILETIME huge{0, 0x80000000u};
  SYSTEMTIME st;
  EXPECT_FALSE(FileTimeToSystemTime(&huge, &st));
}

TEST(SystemTimeTest, LocalTimeIsNowInTheLocalZone) {
  SYSTEMTIME local, utc;
  GetLocalTime(&local);
  GetSystemTime(&utc);
  const time_t now = time(nullptr);
  tm expected;
  localtime_r(&now, &expected);
  EXPECT_EQ(local.wYear, expected.tm_year + 1900);
  EXPECT_EQ(local.wDayOfWeek, expected.tm_wday);
  EXPECT_LT(local.wMilliseconds, 1000);
  // UTC and local time differ by the zone offset (allowing the seconds that passed).
  FILETIME localFt, utcFt, converted;
  ASSERT_TRUE(SystemTimeToFileTime(&local, &localFt));
  ASSERT_TRUE(SystemTimeToFileTime(&utc, &utcFt));
  ASSERT_TRUE(FileTimeToLocalFileTime(&utcFt, &converted));
  // The two clocks were read one after the other, so up to 2 seconds of difference is allowed,
  // which is 20000000 ticks.
  EXPECT_LT(std::llabs(static_cast<long long>(Ticks(converted) - Ticks(localFt))), 20000000LL);
  FILETIME roundTrip;
  ASSERT_TRUE(LocalFileTimeToFileTime(&converted, &roundTrip));
  // Converting back must undo the zone offset exactly, so no tolerance is given here.
  EXPECT_EQ(Ticks(roundTrip), Ticks(utcFt));
  EXPECT_EQ(CompareFileTime(&utcFt, &roundTrip), 0);
}

}  // namespace
