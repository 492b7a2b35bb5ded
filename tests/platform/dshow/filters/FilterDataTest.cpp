/*
 * Tests the binary form of a filter's registration record. EncodeFilterData turns a FilterRecord
 * into bytes and DecodeFilterData gives the record back, or an empty optional if the bytes are
 * damaged. The tests cover the round trip, the fixed positions of some fields, and blobs that are
 * altered or cut short. ThreePinFilter supplies the sample record, and the offsets written into
 * the tests depend on its pins and types.
 */
#include "platform/dshow/filters/FilterData.h"

#include <gtest/gtest.h>

namespace {

constexpr GUID kVideo = MakeGuid("73646976-0000-0010-8000-00AA00389B71");
constexpr GUID kYv12 = MakeGuid("32315659-0000-0010-8000-00AA00389B71");
constexpr GUID kStream = MakeGuid("E436EB83-524F-11CE-9F53-0020AF0BA770");
constexpr GUID kCategory = MakeGuid("FB6C4281-0353-11D1-905F-0000C0CC16BA");

FilterRecord ThreePinFilter() {
  FilterRecord r;
  r.merit = 0x00200000;
  FilterPinRecord in;
  in.name = u"Input";
  in.flags = 1;
  in.mediaTypes = {{kVideo, kYv12}, {kVideo, GUID_NULL}};
  // A copy of the first pin, so both list the same types and their GUIDs can be shared. It adds a
  // non-ASCII name and the record's only medium.
  FilterPinRecord in2 = in;
  in2.name = u"输入";
  in2.mediums = {{kCategory, 7, 9}};
  FilterPinRecord out;
  out.name = u"Output";
  out.flags = 8;
  out.instances = 1;
  out.category = kCategory;
  out.mediaTypes = {{kStream, GUID_NULL}};
  r.pins = {in, in2, out};
  return r;
}

TEST(FilterData, RoundTripsMeritPinsTypesMediumsAndNames) {
  // The default record covers the case of no pins at all.
  for (const FilterRecord& record : {FilterRecord{}, ThreePinFilter()}) {
    auto blob = EncodeFilterData(record);
    auto back = DecodeFilterData(blob.data(), blob.size());
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, record);
  }
}

TEST(FilterData, HeaderAndSharedGuidsFollowTheLayout) {
  auto blob = EncodeFilterData(ThreePinFilter());
  auto dword = [&](size_t at) {
    // Reads a little-endian value. Each byte is widened to uint32_t first, since shifting a
    // promoted int by 24 could reach its sign bit.
    return uint32_t(blob[at]) | uint32_t(blob[at + 1]) << 8 | uint32_t(blob[at + 2]) << 16 |
           uint32_t(blob[at + 3]) << 24;
  };
  EXPECT_EQ(dword(0), 2u);           // version
  EXPECT_EQ(dword(4), 0x00200000u);  // merit
  EXPECT_EQ(dword(8), 3u);           // pins
  EXPECT_EQ(std::string(blob.begin() + 16, blob.begin() + 20), "0pi3");
  EXPECT_EQ(std::string(blob.begin() + 44, blob.begin() + 48), "0ty3");
  // Both input pins name MEDIATYPE_Video: the major offsets of their first types agree.
  size_t secondPin = 16 + 28 + 2 * 16;
  EXPECT_EQ(std::string(blob.begin() + secondPin, blob.begin() + secondPin + 4), "1pi3");
  // With the first pin at 16 and its types from 44, the second pin starts at 76. This compares the
  // offsets stored at 52 and 112.
  EXPECT_EQ(dword(44 + 8), dword(secondPin + 28 + 8));
}

TEST(FilterData, DamagedBlobsAreRefused) {
  auto good = EncodeFilterData(ThreePinFilter());
  struct Case {
    const char* what;
    size_t at;
    uint8_t value;
  };
  // Changes to bytes 11, 31 and 55 hit the top byte of a little-endian field: the pin count 3, for
  // example, becomes 0x7F000003.
  const Case cases[] = {
      {"wrong version", 0, 3},
      {"pin count far beyond the data", 11, 0x7F},
      {"pin tag broken", 17, 'x'},
      {"type tag broken", 45, 'x'},
      {"major offset beyond the end", 44 + 11, 0x7F},
      {"type count far beyond the data", 16 + 15, 0x7F},
  };
  for (const auto& c : cases) {
    auto blob = good;
    blob[c.at] = c.value;
    EXPECT_FALSE(DecodeFilterData(blob.data(), blob.size()).has_value()) << c.what;
  }
  // The cuts leave nothing, one byte less than the 16-byte header, and everything but the last
  // byte.
  for (size_t cut : {size_t(0), size_t(15), good.size() - 1})
    EXPECT_FALSE(DecodeFilterData(good.data(), cut).has_value()) << "cut at " << cut;
}

}  // namespace
