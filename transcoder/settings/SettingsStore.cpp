#include "transcoder/settings/SettingsStore.h"

#include "transcoder/settings/SettingsKey.h"

#include "platform/kernel/WString.h"

LOGFONTW SettingsStore::MakeDefaultFont(const char16_t* face) {
  LOGFONTW font{};
  font.lfHeight = -36;
  font.lfWeight = 400;
  font.lfCharSet = 1;          // default character set
  font.lfOutPrecision = 4;     // TrueType precision
  font.lfQuality = 4;          // antialiased
  font.lfPitchAndFamily = 0x31;  // fixed pitch, modern family
  WStrCopy(font.lfFaceName, LF_FACESIZE, face);
  return font;
}

LOGFONTW SettingsStore::DefaultDeclarationFont() { return MakeDefaultFont(u"黑体"); }

SettingsStore& Settings() {
  static SettingsStore store;
  return store;
}

namespace {

void RepairWindowRect(SettingsStore& s) {
  const SettingsStore defaults;
  if (s.X <= 0) s.X = defaults.X;
  if (s.Y <= 0) s.Y = defaults.Y;
  if (s.W <= 0) s.W = defaults.W;
  if (s.H <= 0) s.H = defaults.H;
}

SettingsKey OpenForReading() { return SettingsKey(kSettingsKeyPath, SettingsKey::Mode::Read); }
SettingsKey OpenForWriting() { return SettingsKey(kSettingsKeyPath, SettingsKey::Mode::Write); }

}  // namespace

void LoadWindowLayout(SettingsStore& s) {
  {
    const SettingsKey key = OpenForReading();
    key.ReadDword(u"X", s.X);
    key.ReadDword(u"Y", s.Y);
    key.ReadDword(u"W", s.W);
    key.ReadDword(u"H", s.H);
    key.ReadBytes(u"Column Width", s.ColumnWidth.data(), sizeof(s.ColumnWidth));
  }
  RepairWindowRect(s);
}

void SaveWindowLayout(const SettingsStore& s) {
  const SettingsKey key = OpenForWriting();
  key.WriteDword(u"X", static_cast<uint32_t>(s.X));
  key.WriteDword(u"Y", static_cast<uint32_t>(s.Y));
  key.WriteDword(u"W", static_cast<uint32_t>(s.W));
  key.WriteDword(u"H", static_cast<uint32_t>(s.H));
  key.WriteBinary(u"Column Width", s.ColumnWidth.data(), sizeof(s.ColumnWidth));
}

void LoadOutputDirectory(SettingsStore& s) {
  const SettingsKey key = OpenForReading();
  key.ReadString(u"Default Directory", s.DefaultDirectory);
  key.ReadDword(u"IsUseDedaultPath", s.IsUseDedaultPath);
}

void SaveOutputDirectory(const SettingsStore& s) {
  const SettingsKey key = OpenForWriting();
  key.WriteString(u"Default Directory", s.DefaultDirectory);
  key.WriteDword(u"IsUseDedaultPath", s.IsUseDedaultPath);
}

void LoadDeclarationDefaults(SettingsStore& s) {
  const SettingsKey key = OpenForReading();
  key.ReadDword(u"DECLARE_X", s.DECLARE_X);
  key.ReadDword(u"DECLARE_Y", s.DECLARE_Y);
  key.ReadFlag(u"DECLARE_ALAWS", s.DECLARE_ALAWS);
  key.ReadDword(u"DECLARE_TIMES", s.DECLARE_TIMES);
  key.ReadDword(u"DECLARE_DURATION", s.DECLARE_DURATION);
  key.ReadFlag(u"DECLARE_ROLL", s.DECLARE_ROLL);
  key.ReadDword(u"DECLARE_COLOR", s.DECLARE_COLOR);
  key.ReadDword(u"DECLARE_OLCOLOR", s.DECLARE_OLCOLOR);
  key.ReadBinary(u"DECLARE_FONT", &s.DECLARE_FONT, sizeof(LOGFONTW));
  key.ReadString(u"DECLARE_TEXT", s.DECLARE_TEXT);
}

void SaveDeclarationDefaults(const SettingsStore& s) {
  const SettingsKey key = OpenForWriting();
  key.WriteDword(u"DECLARE_X", s.DECLARE_X);
  key.WriteDword(u"DECLARE_Y", s.DECLARE_Y);
  key.WriteDword(u"DECLARE_ALAWS", s.DECLARE_ALAWS != 0 ? 1 : 0);
  key.WriteDword(u"DECLARE_TIMES", s.DECLARE_TIMES);
  key.WriteDword(u"DECLARE_DURATION", s.DECLARE_DURATION);
  key.WriteDword(u"DECLARE_ROLL", s.DECLARE_ROLL != 0 ? 1 : 0);
  key.WriteDword(u"DECLARE_COLOR", s.DECLARE_COLOR);
  key.WriteDword(u"DECLARE_OLCOLOR", s.DECLARE_OLCOLOR);
  key.WriteBinary(u"DECLARE_FONT", &s.DECLARE_FONT, sizeof(LOGFONTW));
  key.WriteString(u"DECLARE_TEXT", s.DECLARE_TEXT);
}

void LoadLogoDefaults(SettingsStore& s) {
  const SettingsKey key = OpenForReading();
  key.ReadDword(u"LOGO_X", s.LOGO_X);
  key.ReadDword(u"LOGO_Y", s.LOGO_Y);
  key.ReadDword(u"LOGO_PLACE", s.LOGO_PLACE);
  key.ReadFlag(u"LOGO_ALAWS", s.LOGO_ALAWS);
  key.ReadDword(u"LOGO_TIMES", s.LOGO_TIMES);
  key.ReadDword(u"LOGO_DURATION", s.LOGO_DURATION);
  key.ReadString(u"LOGO_PATH", s.LOGO_PATH);
}

void SaveLogoDefaults(const SettingsStore& s) {
  const SettingsKey key = OpenForWriting();
  key.WriteDword(u"LOGO_X", s.LOGO_X);
  key.WriteDword(u"LOGO_Y", s.LOGO_Y);
  key.WriteDword(u"LOGO_PLACE", s.LOGO_PLACE);
  key.WriteDword(u"LOGO_ALAWS", s.LOGO_ALAWS != 0 ? 1 : 0);
  key.WriteDword(u"LOGO_TIMES", s.LOGO_TIMES);
  key.WriteDword(u"LOGO_DURATION", s.LOGO_DURATION);
  key.WriteString(u"LOGO_PATH", s.LOGO_PATH);
}

void LoadVideoDefaults(SettingsStore& s) {
  const SettingsKey key = OpenForReading();
  key.ReadDword(u"V_EncodeType", s.V_EncodeType);
  key.ReadDword(u"V_EncodeSpeed", s.V_EncodeSpeed);
  key.ReadFlag(u"V_EncodeDTC", s.V_EncodeDTC);
  key.ReadFlag(u"V_EncodeTwice", s.V_EncodeTwice);
}

void SaveVideoDefaults(const SettingsStore& s) {
  const SettingsKey key = OpenForWriting();
  key.WriteDword(u"V_EncodeType", s.V_EncodeType);
  key.WriteDword(u"V_EncodeSpeed", s.V_EncodeSpeed);
  key.WriteDword(u"V_EncodeDTC", s.V_EncodeDTC != 0 ? 1 : 0);
  key.WriteDword(u"V_EncodeTwice", s.V_EncodeTwice != 0 ? 1 : 0);
}
