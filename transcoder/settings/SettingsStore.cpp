/*
 * Holds the single settings object and moves its values, group by group, between memory and the
 * registry. A Load or Save call creates a temporary ValueReader or ValueWriter, which opens the
 * key, runs the group's shared function over the fields, and closes the key when the statement
 * ends. Fields without a usable stored value keep what they had, apart from flags, which are
 * reduced to 0 or 1. A new setting goes into one group function and is then both loaded and saved.
 */
#include "transcoder/settings/SettingsStore.h"

#include "transcoder/settings/SettingsKey.h"

#include "platform/kernel/WString.h"

LOGFONTW SettingsStore::MakeDefaultFont(const char16_t* face) {
  LOGFONTW font{};
  // A negative height asks Windows for a character height of 36 rather than a cell height.
  font.lfHeight = -36;
  font.lfWeight = 400;
  font.lfCharSet = 1;            // default character set
  font.lfOutPrecision = 4;       // TrueType precision
  font.lfQuality = 4;            // antialiased
  font.lfPitchAndFamily = 0x31;  // fixed pitch, modern family
  WStrCopy(font.lfFaceName, LF_FACESIZE, face);
  return font;
}

LOGFONTW SettingsStore::DefaultDeclarationFont() { return MakeDefaultFont(u"黑体"); }

// The store is created on the first call and shared by later callers, so a change made through the
// returned reference is seen by them too.
SettingsStore& Settings() {
  static SettingsStore store;
  return store;
}

namespace {

// Repairs each field on its own, using a freshly constructed store for the defaults. A saved X of
// -8 with a W of 900 gets the default X and keeps the 900.
void RepairWindowRect(SettingsStore& s) {
  const SettingsStore defaults;
  if (s.X <= 0) s.X = defaults.X;
  if (s.Y <= 0) s.Y = defaults.Y;
  if (s.W <= 0) s.W = defaults.W;
  if (s.H <= 0) s.H = defaults.H;
}

// Each group's values are listed once, in a function over a ValueReader (Load) or a
// ValueWriter (Save): both sides use the same names in the same order.
class ValueReader {
 public:
  ValueReader() : key_(kSettingsKeyPath, SettingsKey::Mode::Read) {}
  void Dword(const char16_t* name, uint32_t& v) const { key_.ReadDword(name, v); }
  void Dword(const char16_t* name, int32_t& v) const { key_.ReadDword(name, v); }
  void Flag(const char16_t* name, uint32_t& v) const { key_.ReadFlag(name, v); }
  void String(const char16_t* name, std::u16string& v) const { key_.ReadString(name, v); }
  // Up to size bytes of any stored type.
  void Bytes(const char16_t* name, void* data, uint32_t size) const { key_.ReadBytes(name, data, size); }
  // Exactly size bytes of REG_BINARY.
  void Binary(const char16_t* name, void* data, uint32_t size) const { key_.ReadBinary(name, data, size); }

 private:
  SettingsKey key_;
};

class ValueWriter {
 public:
  // Write mode creates the key if it does not exist yet, so the first save needs no setup.
  ValueWriter() : key_(kSettingsKeyPath, SettingsKey::Mode::Write) {}
  void Dword(const char16_t* name, uint32_t v) const { key_.WriteDword(name, v); }
  // The cast keeps the bits: -1 is stored as 0xFFFFFFFF and reads back as -1.
  void Dword(const char16_t* name, int32_t v) const { key_.WriteDword(name, static_cast<uint32_t>(v)); }
  void Flag(const char16_t* name, uint32_t v) const { key_.WriteDword(name, v != 0 ? 1 : 0); }
  void String(const char16_t* name, const std::u16string& v) const { key_.WriteString(name, v); }
  // Bytes and Binary write the same way; they differ in what the reader accepts. Both exist here
  // so that a group function compiles with either class.
  void Bytes(const char16_t* name, const void* data, uint32_t size) const { key_.WriteBinary(name, data, size); }
  void Binary(const char16_t* name, const void* data, uint32_t size) const { key_.WriteBinary(name, data, size); }

 private:
  SettingsKey key_;
};

// Store is SettingsStore with a ValueReader and const SettingsStore with a ValueWriter.
template <class Values, class Store>
void WindowLayoutValues(const Values& v, Store& s) {
  v.Dword(u"X", s.X);
  v.Dword(u"Y", s.Y);
  v.Dword(u"W", s.W);
  v.Dword(u"H", s.H);
  // Read as Bytes, so a shorter saved array still fills the first columns and the remaining ones
  // keep their current widths.
  v.Bytes(u"Column Width", s.ColumnWidth.data(), sizeof(s.ColumnWidth));
}

template <class Values, class Store>
void OutputDirectoryValues(const Values& v, Store& s) {
  v.String(u"Default Directory", s.DefaultDirectory);
  v.Dword(u"IsUseDedaultPath", s.IsUseDedaultPath);
}

template <class Values, class Store>
void SimultaneousTasksValues(const Values& v, Store& s) {
  v.Dword(u"Simultaneous Tasks", s.SimultaneousTasks);
}

template <class Values, class Store>
void DeclarationValues(const Values& v, Store& s) {
  v.Dword(u"DECLARE_X", s.DECLARE_X);
  v.Dword(u"DECLARE_Y", s.DECLARE_Y);
  v.Flag(u"DECLARE_ALAWS", s.DECLARE_ALAWS);
  v.Dword(u"DECLARE_TIMES", s.DECLARE_TIMES);
  v.Dword(u"DECLARE_DURATION", s.DECLARE_DURATION);
  v.Flag(u"DECLARE_ROLL", s.DECLARE_ROLL);
  v.Dword(u"DECLARE_COLOR", s.DECLARE_COLOR);
  v.Dword(u"DECLARE_OLCOLOR", s.DECLARE_OLCOLOR);
  // Read as Binary, so a stored block of another size is ignored as a whole. A partly overwritten
  // LOGFONTW would mix two fonts.
  v.Binary(u"DECLARE_FONT", &s.DECLARE_FONT, sizeof(LOGFONTW));
  v.String(u"DECLARE_TEXT", s.DECLARE_TEXT);
}

template <class Values, class Store>
void LogoValues(const Values& v, Store& s) {
  v.Dword(u"LOGO_X", s.LOGO_X);
  v.Dword(u"LOGO_Y", s.LOGO_Y);
  v.Dword(u"LOGO_PLACE", s.LOGO_PLACE);
  v.Flag(u"LOGO_ALAWS", s.LOGO_ALAWS);
  v.Dword(u"LOGO_TIMES", s.LOGO_TIMES);
  v.Dword(u"LOGO_DURATION", s.LOGO_DURATION);
  v.String(u"LOGO_PATH", s.LOGO_PATH);
}

template <class Values, class Store>
void VideoValues(const Values& v, Store& s) {
  v.Dword(u"V_EncodeType", s.V_EncodeType);
  v.Dword(u"V_EncodeSpeed", s.V_EncodeSpeed);
  v.Flag(u"V_EncodeDTC", s.V_EncodeDTC);
  v.Flag(u"V_EncodeTwice", s.V_EncodeTwice);
}

}  // namespace

// The repair has to follow the read, because Dword accepts zero and negative numbers as they are
// stored. It changes the store in memory; the registry gets the repaired numbers at the next
// SaveWindowLayout.
void LoadWindowLayout(SettingsStore& s) {
  WindowLayoutValues(ValueReader(), s);
  RepairWindowRect(s);
}
void SaveWindowLayout(const SettingsStore& s) { WindowLayoutValues(ValueWriter(), s); }

void LoadOutputDirectory(SettingsStore& s) { OutputDirectoryValues(ValueReader(), s); }
void SaveOutputDirectory(const SettingsStore& s) { OutputDirectoryValues(ValueWriter(), s); }

void LoadSimultaneousTasks(SettingsStore& s) { SimultaneousTasksValues(ValueReader(), s); }
void SaveSimultaneousTasks(const SettingsStore& s) { SimultaneousTasksValues(ValueWriter(), s); }

void LoadDeclarationDefaults(SettingsStore& s) { DeclarationValues(ValueReader(), s); }
void SaveDeclarationDefaults(const SettingsStore& s) { DeclarationValues(ValueWriter(), s); }

void LoadLogoDefaults(SettingsStore& s) { LogoValues(ValueReader(), s); }
void SaveLogoDefaults(const SettingsStore& s) { LogoValues(ValueWriter(), s); }

void LoadVideoDefaults(SettingsStore& s) { VideoValues(ValueReader(), s); }
void SaveVideoDefaults(const SettingsStore& s) { VideoValues(ValueWriter(), s); }
