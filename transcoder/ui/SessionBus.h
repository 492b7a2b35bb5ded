// The desktop services the window program uses over D-Bus: switching the computer off
// (logind on the system bus), a sleep inhibitor while tasks run (logind) and the end-of-run
// notification (freedesktop Notifications on the session bus). All fail quietly when the
// bus or the service is missing; only ShutDownComputer reports its result.
#pragma once

#include <QString>

// Asks logind to power the machine off (interactive authorisation allowed); false when the
// bus, the service or the permission is missing.
bool ShutDownComputer();

// Holds a logind "sleep" inhibitor lock while Acquire has been called and Release has not.
class SleepInhibitor {
 public:
  SleepInhibitor() = default;
  ~SleepInhibitor() { Release(); }
  SleepInhibitor(const SleepInhibitor&) = delete;
  SleepInhibitor& operator=(const SleepInhibitor&) = delete;

  void Acquire();
  void Release();
  bool Held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;  // the lock's descriptor; closing it releases the lock
};

// Shows one desktop notification; nothing when no notification service answers.
void NotifyDesktop(const QString& summary, const QString& body);
