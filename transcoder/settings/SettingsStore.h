// The settings store: the per-user defaults under HKEY_CURRENT_USER\Software\ORX\ORXTranscode,
// mirrored in one process-wide block.
//
// Everything that uses a default reads the block (Settings()), never the registry. The
// block starts with the built-in defaults; the five load operations copy a group of values
// from the registry into it, the five save operations write a group from it. A save
// writes what the block holds: callers first put the new values into the block, so that
// tasks created afterwards see them at once.
//
// Reading rules: a DWORD is taken only when stored as REG_DWORD (four bytes); the five
// flags read any non-zero value as 1. A string is taken from REG_SZ or REG_EXPAND_SZ (not
// expanded) when it has at most 260 UTF-16 units with its terminator, an even byte count
// and a terminating NUL; an empty stored value gives an empty string. Anything else leaves
// the field as it was. No operation reports a failure: a key that cannot be opened leaves
// the group unchanged, one that cannot be created writes nothing.
//
// Only the user-interface thread touches the block and the key; nothing locks.
#pragma once

#include "platform/dshow/LogFont.h"

#include <array>
#include <cstdint>
#include <string>

// Registry key of the settings, below HKEY_CURRENT_USER.
inline constexpr const char16_t* kSettingsKeyPath = u"Software\\ORX\\ORXTranscode";

// Column Width: 20 little-endian slots of which the main window uses the first 10.
inline constexpr int kColumnWidthSlots = 20;
inline constexpr int kColumnWidthUsedSlots = 10;

struct SettingsStore {
  // Output folder of new tasks.
  std::u16string DefaultDirectory;  // "Default Directory"
  uint32_t IsUseDedaultPath = 1;    // non-zero: next to the source file
  // Tasks the window program runs at once ("Simultaneous Tasks"): 1 runs them one after
  // another in the program's own process; more run each in a worker process. Used within
  // 1 and the CPUs the program may use (SimultaneousTaskCount in SchedulerGroup.h).
  uint32_t SimultaneousTasks = 1;

  // Main window rectangle and list column widths.
  int32_t X = 100;
  int32_t Y = 50;
  int32_t W = 900;
  int32_t H = 500;
  std::array<int32_t, kColumnWidthSlots> ColumnWidth{};  // "Column Width"

  // Video defaults of new tasks.
  uint32_t V_EncodeType = 1;  // 0 VP8, 1 H264, anything else: no video parameters
  uint32_t V_EncodeSpeed = 5;
  uint32_t V_EncodeDTC = 0;    // flag
  uint32_t V_EncodeTwice = 0;  // flag

  // Logo defaults.
  uint32_t LOGO_X = 20;
  uint32_t LOGO_Y = 20;
  uint32_t LOGO_PLACE = 0;
  uint32_t LOGO_ALAWS = 1;  // flag
  uint32_t LOGO_TIMES = 5;
  uint32_t LOGO_DURATION = 60;
  std::u16string LOGO_PATH;

  // Declaration (text watermark) defaults.
  uint32_t DECLARE_X = 20;
  uint32_t DECLARE_Y = 20;
  uint32_t DECLARE_ALAWS = 1;  // flag
  uint32_t DECLARE_TIMES = 5;
  uint32_t DECLARE_DURATION = 60;
  uint32_t DECLARE_ROLL = 1;               // flag
  uint32_t DECLARE_COLOR = 0xFF0000FFu;    // 0xAABBGGRR: opaque red
  uint32_t DECLARE_OLCOLOR = 0xFF000000u;  // opaque black
  LOGFONTW DECLARE_FONT = DefaultDeclarationFont();
  std::u16string DECLARE_TEXT;

  // The built-in fonts: height -36, weight 400, default character set, TrueType
  // precision, antialiased, fixed pitch modern family; "黑体" for the declaration.
  static LOGFONTW DefaultDeclarationFont();
  static LOGFONTW MakeDefaultFont(const char16_t* face);
};

// The process-wide block, built with the built-in defaults on first use; it lives until
// the process ends.
SettingsStore& Settings();

// X, Y, W, H and Column Width. Non-positive X, Y, W, H become 100, 50, 900, 500 afterwards,
// also when the key is missing.
void LoadWindowLayout(SettingsStore& store = Settings());
void SaveWindowLayout(const SettingsStore& store = Settings());
// Default Directory and IsUseDedaultPath.
void LoadOutputDirectory(SettingsStore& store = Settings());
void SaveOutputDirectory(const SettingsStore& store = Settings());
// Simultaneous Tasks.
void LoadSimultaneousTasks(SettingsStore& store = Settings());
void SaveSimultaneousTasks(const SettingsStore& store = Settings());
// The ten DECLARE_ values.
void LoadDeclarationDefaults(SettingsStore& store = Settings());
void SaveDeclarationDefaults(const SettingsStore& store = Settings());
// The seven LOGO_ values.
void LoadLogoDefaults(SettingsStore& store = Settings());
void SaveLogoDefaults(const SettingsStore& store = Settings());
// The four V_Encode values.
void LoadVideoDefaults(SettingsStore& store = Settings());
void SaveVideoDefaults(const SettingsStore& store = Settings());
