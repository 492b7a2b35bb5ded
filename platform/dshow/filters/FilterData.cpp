/*
 * Converts a FilterRecord to one little-endian blob and back. Encoding first adds up the size of
 * all fixed records, because the pool of GUIDs, mediums and names lies behind them and its offsets
 * count from the start of the blob; the records and the pool then grow in separate buffers that
 * are joined at the end. Decoding walks the records in the same order with a running position and
 * follows their offsets through Reader, which checks the range before it touches a byte. Both
 * directions depend on the same size constants and tags, so they have to change together.
 */
#include "platform/dshow/filters/FilterData.h"

#include <cstring>
#include <map>

namespace {

constexpr uint32_t kVersion = 2;
constexpr size_t kHeaderBytes = 16;
constexpr size_t kPinBytes = 28;   // seven DWORDs
constexpr size_t kTypeBytes = 16;  // four DWORDs
constexpr size_t kMediumRefBytes = 4;
constexpr size_t kGuidBytes = 16;
constexpr size_t kMediumBytes = 24;  // a GUID and two DWORDs

// The first character goes into the lowest byte, so PutDword stores the text in reading order: '0'
// with "pi3" gives 0x33697030, written as 30 70 69 33.
uint32_t Tag(char first, const char* rest) {
  return static_cast<uint32_t>(static_cast<uint8_t>(first)) |
         static_cast<uint32_t>(static_cast<uint8_t>(rest[0])) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(rest[1])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(rest[2])) << 24;
}

// The digit wraps after ten pins: index 12 gives "2pi3". The tag confirms the expected sequence
// but does not identify a pin uniquely.
uint32_t PinTag(size_t index) { return Tag(static_cast<char>('0' + index % 10), "pi3"); }
uint32_t TypeTag(size_t index) { return Tag(static_cast<char>('0' + index % 10), "ty3"); }

void PutDword(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Writes the three numeric fields low byte first and Data4 unchanged, so a GUID starting
// 00112233-4455 begins with the bytes 33 22 11 00 55 44, whatever the host's byte order.
void PutGuid(std::vector<uint8_t>& out, const GUID& g) {
  PutDword(out, g.Data1);
  out.push_back(static_cast<uint8_t>(g.Data2));
  out.push_back(static_cast<uint8_t>(g.Data2 >> 8));
  out.push_back(static_cast<uint8_t>(g.Data3));
  out.push_back(static_cast<uint8_t>(g.Data3 >> 8));
  out.insert(out.end(), g.Data4, g.Data4 + 8);
}

// The pool behind the records; offsets it answers are absolute (records come first).
class Pool {
 public:
  explicit Pool(size_t base) : base_(base) {}

  uint32_t Guid(const GUID& g) {
    // Two media types with the same major GUID share one pool entry and carry the same offset.
    auto it = guids_.find(g);
    if (it != guids_.end()) return it->second;
    uint32_t at = Here();
    PutGuid(bytes_, g);
    guids_.emplace(g, at);
    return at;
  }
  uint32_t Medium(const FilterMediumRecord& m) {
    uint32_t at = Here();
    PutGuid(bytes_, m.medium);
    PutDword(bytes_, m.data1);
    PutDword(bytes_, m.data2);
    return at;
  }
  uint32_t Name(const std::u16string& name) {
    // 0 can stand for "no name" because the pool starts behind the 16-byte header, so no real
    // entry has that offset.
    if (name.empty()) return 0;
    uint32_t at = Here();
    for (char16_t c : name) {
      bytes_.push_back(static_cast<uint8_t>(c));
      bytes_.push_back(static_cast<uint8_t>(c >> 8));
    }
    bytes_.push_back(0);
    bytes_.push_back(0);
    return at;
  }
  const std::vector<uint8_t>& Bytes() const { return bytes_; }

 private:
  uint32_t Here() const { return static_cast<uint32_t>(base_ + bytes_.size()); }

  size_t base_;
  std::vector<uint8_t> bytes_;
  std::map<GUID, uint32_t> guids_;  // each GUID is stored once
};

class Reader {
 public:
  Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  bool Dword(size_t at, uint32_t& v) const {
    // Testing at against size_ first keeps the subtraction from wrapping below zero, and avoids a
    // sum at + 4 that could wrap for a huge offset.
    if (at > size_ || size_ - at < 4) return false;
    v = static_cast<uint32_t>(data_[at]) | static_cast<uint32_t>(data_[at + 1]) << 8 |
        static_cast<uint32_t>(data_[at + 2]) << 16 | static_cast<uint32_t>(data_[at + 3]) << 24;
    return true;
  }
  bool Guid(size_t at, GUID& g) const {
    // Offset 0 means absent and is refused here. A caller for which absence is valid, as with the
    // pin category, has to test for 0 before calling.
    if (at == 0 || at > size_ || size_ - at < kGuidBytes) return false;
    uint32_t d1 = 0;
    Dword(at, d1);
    g.Data1 = d1;
    g.Data2 = static_cast<uint16_t>(data_[at + 4] | data_[at + 5] << 8);
    g.Data3 = static_cast<uint16_t>(data_[at + 6] | data_[at + 7] << 8);
    std::memcpy(g.Data4, data_ + at + 8, 8);
    return true;
  }
  bool Medium(size_t at, FilterMediumRecord& m) const {
    if (at == 0 || at > size_ || size_ - at < kMediumBytes) return false;
    return Guid(at, m.medium) && Dword(at + 16, m.data1) && Dword(at + 20, m.data2);
  }
  bool Name(size_t at, std::u16string& name) const {
    name.clear();
    if (at == 0) return true;
    // Stops at a zero unit or fails at the end of the blob, so it cannot run on; a single leftover
    // byte is too short for a unit and fails too.
    for (size_t p = at;; p += 2) {
      if (p > size_ || size_ - p < 2) return false;  // no terminator inside the blob
      char16_t c = static_cast<char16_t>(data_[p] | data_[p + 1] << 8);
      if (c == 0) return true;
      name.push_back(c);
    }
  }
  size_t Size() const { return size_; }

 private:
  const uint8_t* data_;
  size_t size_;
};

}  // namespace

std::vector<uint8_t> EncodeFilterData(const FilterRecord& record) {
  size_t recordsBytes = kHeaderBytes;
  for (const auto& pin : record.pins)
    recordsBytes += kPinBytes + pin.mediaTypes.size() * kTypeBytes + pin.mediums.size() * kMediumRefBytes;

  // With one pin, one media type and no mediums, the records take 16 + 28 + 16 = 60 bytes, so the
  // first pool entry gets offset 60.
  Pool pool(recordsBytes);
  std::vector<uint8_t> out;
  out.reserve(recordsBytes);
  PutDword(out, kVersion);
  PutDword(out, record.merit);
  PutDword(out, static_cast<uint32_t>(record.pins.size()));
  PutDword(out, 0);
  for (size_t i = 0; i < record.pins.size(); ++i) {
    const auto& pin = record.pins[i];
    PutDword(out, PinTag(i));
    PutDword(out, pin.flags);
    PutDword(out, pin.instances);
    PutDword(out, static_cast<uint32_t>(pin.mediaTypes.size()));
    PutDword(out, static_cast<uint32_t>(pin.mediums.size()));
    PutDword(out, pin.category ? pool.Guid(*pin.category) : 0);
    PutDword(out, pool.Name(pin.name));
    for (size_t t = 0; t < pin.mediaTypes.size(); ++t) {
      PutDword(out, TypeTag(t));
      PutDword(out, 0);
      PutDword(out, pool.Guid(pin.mediaTypes[t].major));
      PutDword(out, pool.Guid(pin.mediaTypes[t].minor));
    }
    for (const auto& medium : pin.mediums) PutDword(out, pool.Medium(medium));
  }
  // out must hold exactly recordsBytes bytes here; a field added above without adjusting the size
  // constants would shift every pool offset.
  out.insert(out.end(), pool.Bytes().begin(), pool.Bytes().end());
  return out;
}

std::optional<FilterRecord> DecodeFilterData(const uint8_t* data, size_t size) {
  if (!data) return std::nullopt;
  Reader in(data, size);
  uint32_t version = 0, pinCount = 0, reserved = 0;
  FilterRecord record;
  if (!in.Dword(0, version) || version != kVersion || !in.Dword(4, record.merit) || !in.Dword(8, pinCount) ||
      !in.Dword(12, reserved))
    return std::nullopt;
  // Each pin needs at least its own record, so a count beyond that is damage, not a
  // reason to reserve memory.
  if (pinCount > size / kPinBytes) return std::nullopt;

  size_t at = kHeaderBytes;
  for (uint32_t i = 0; i < pinCount; ++i) {
    FilterPinRecord pin;
    uint32_t tag = 0, typeCount = 0, mediumCount = 0, categoryAt = 0, nameAt = 0;
    if (!in.Dword(at, tag) || tag != PinTag(i) || !in.Dword(at + 4, pin.flags) || !in.Dword(at + 8, pin.instances) ||
        !in.Dword(at + 12, typeCount) || !in.Dword(at + 16, mediumCount) || !in.Dword(at + 20, categoryAt) ||
        !in.Dword(at + 24, nameAt))
      return std::nullopt;
    at += kPinBytes;
    // Limits the counts by what the blob could hold: at 100 bytes, more than 100 / 16 = 6 media
    // types are refused at once. Smaller false counts fail in the loops, where each record is
    // checked.
    if (typeCount > size / kTypeBytes || mediumCount > size / kMediumRefBytes) return std::nullopt;
    if (categoryAt != 0) {
      GUID category{};
      if (!in.Guid(categoryAt, category)) return std::nullopt;
      pin.category = category;
    }
    if (!in.Name(nameAt, pin.name)) return std::nullopt;
    // at moves on with each type, so after the loop it stands at the first medium offset, and
    // after the medium loop at the next pin's tag.
    for (uint32_t t = 0; t < typeCount; ++t, at += kTypeBytes) {
      uint32_t typeTag = 0, majorAt = 0, minorAt = 0;
      FilterMediaTypeRecord type;
      if (!in.Dword(at, typeTag) || typeTag != TypeTag(t) || !in.Dword(at + 8, majorAt) ||
          !in.Dword(at + 12, minorAt) || !in.Guid(majorAt, type.major) || !in.Guid(minorAt, type.minor))
        return std::nullopt;
      pin.mediaTypes.push_back(type);
    }
    for (uint32_t m = 0; m < mediumCount; ++m, at += kMediumRefBytes) {
      uint32_t mediumAt = 0;
      FilterMediumRecord medium;
      if (!in.Dword(at, mediumAt) || !in.Medium(mediumAt, medium)) return std::nullopt;
      pin.mediums.push_back(medium);
    }
    record.pins.push_back(std::move(pin));
  }
  return record;
}
