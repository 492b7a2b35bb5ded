// The binary "FilterData" value that the filter mapper keeps for every registered filter.
//
// A registration is written as one little-endian blob so that a reader can rebuild the
// merit, the pins with their flags and media types, the pin mediums and categories, and the
// pin names of the registration data (which the filter's self-registration supplies).
//
// Layout (every number a 32-bit little-endian DWORD; every "offset" counts bytes from the
// start of the blob; offset 0 means "absent"):
//
//   header       version (2), merit, pin count, reserved (0)
//   per pin      tag "0pi3" (the first byte is '0' + pin index modulo 10), flags,
//                instances, media type count, medium count, category offset, name offset;
//                then per media type: tag "0ty3", reserved (0), major offset, minor offset;
//                then per medium: medium offset
//   pool         GUIDs (16 bytes, Windows memory layout, each stored once), mediums (a GUID
//                followed by two DWORDs), pin names (UTF-16LE, zero-terminated)
//
// DecodeFilterData checks every tag, count and offset against the blob and fails on data
// that does not fit, so a damaged registry value is reported instead of read out of bounds.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/com/Guid.h"

struct FilterMediumRecord {
  GUID medium{};
  uint32_t data1 = 0;
  uint32_t data2 = 0;
  bool operator==(const FilterMediumRecord&) const = default;
};

struct FilterMediaTypeRecord {
  GUID major{};
  GUID minor{};
  bool operator==(const FilterMediaTypeRecord&) const = default;
};

struct FilterPinRecord {
  std::u16string name;  // empty when the registration had none
  uint32_t flags = 0;   // REG_PINFLAG_B_* bits
  uint32_t instances = 0;
  std::vector<FilterMediaTypeRecord> mediaTypes;
  std::vector<FilterMediumRecord> mediums;
  std::optional<GUID> category;  // pin category, when given
  bool operator==(const FilterPinRecord&) const = default;
};

struct FilterRecord {
  uint32_t merit = 0;
  std::vector<FilterPinRecord> pins;
  bool operator==(const FilterRecord&) const = default;
};

std::vector<uint8_t> EncodeFilterData(const FilterRecord& record);

// Empty optional when the blob is not a well-formed FilterData value.
std::optional<FilterRecord> DecodeFilterData(const uint8_t* data, size_t size);
