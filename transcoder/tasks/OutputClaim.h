// OutputClaim: one task's exclusive hold on an output name, from before the first byte is
// written until the output is in place under its final name.
//
// How it works. An output "name.orx" is written as the temporary "name.orx.!rx" and renamed
// when complete. Any number of processes may convert into one folder, so both names are
// shared ground: the claim is the temporary file itself, created with O_CREAT|O_EXCL. The
// first process to create it owns the name; everyone else (another process, another task,
// or a user's file that happens to carry the name) makes the create fail, and the claimer
// moves on to the next numbered name "name(1).orx", "name(2).orx" … A name is free when
// neither it nor its temporary exists and the exclusive create succeeds.
//
// Commit renames the temporary to the final name without ever replacing a file: with
// renameat2(RENAME_NOREPLACE); where the file system lacks it, link()+unlink(); where it
// lacks hard links too, by first creating the final name exclusively (an empty placeholder
// the claim then owns) and renaming over that. When the final name has appeared since the
// claim (a user, or a process of an older version), the output takes the next free
// numbered name instead.
//
// Only what this claim created is ever removed: Release (and the destructor) deletes the
// temporary only while the path still names the file it created (same device and inode;
// the claim keeps the file open, so its inode number cannot pass to another file while it
// is held), so a foreign file is never opened for writing, truncated, renamed or deleted.
//
// Long names. A file name is at most 255 bytes (NAME_MAX). The final name stays the user's;
// when the temporary would be longer, its name is the final name cut at a character
// boundary plus "~" and 8 hex digits of a hash of the whole final name, then ".!rx", so
// distinct final names keep distinct temporaries. A numbered name that would be too long
// cuts the stem before "(n)" the same way.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

class OutputClaim {
 public:
  // The numbered names tried after the wanted one: "name(1).orx" … "name(10).orx".
  static constexpr int kNumberedNames = 10;

  OutputClaim() = default;
  // Removes the temporary when it is still the one this claim created (an output that was
  // not committed).
  ~OutputClaim();
  OutputClaim(OutputClaim&& other) noexcept;
  OutputClaim& operator=(OutputClaim&& other) noexcept;
  OutputClaim(const OutputClaim&) = delete;
  OutputClaim& operator=(const OutputClaim&) = delete;

  // Claims `wanted` (a full path ending ".orx") or the first free numbered name after it.
  // Empty when no name is free or the folder cannot be written; `why` then names the
  // last file and system error.
  static std::optional<OutputClaim> Acquire(const std::u16string& wanted, std::string* why = nullptr);

  // Moves the temporary to the final name, or to the next free numbered name when the
  // final name is taken meanwhile; Final() is the name used. False (with `why`) when no
  // name could be taken; the temporary then stays claimed until Release.
  bool Commit(std::string* why = nullptr);
  // Deletes the temporary if this claim still owns it, and forgets the claim.
  void Release();

  // Called, when set, on the claiming thread by every Acquire that succeeds, with the name
  // claimed, before the claimer writes anything: a worker process tells its parent at once,
  // so that the parent can clean up after it should it die half way. Set once, before any
  // claim is made (the observer is not guarded by a lock); context is not owned.
  using AcquireObserver = void (*)(void* context, const std::u16string& claimed);
  static void ObserveAcquisitions(AcquireObserver observer, void* context);

  bool Held() const { return !temporary_.empty(); }
  bool Committed() const { return committed_; }
  // The name the output has (after Commit) or will have.
  const std::u16string& Final() const { return final_; }
  // The file the graph writes; empty once committed or released.
  const std::u16string& Temporary() const { return temporary_; }

 private:
  // Creates temporary exclusively; answers errno (0 on success) and records its identity.
  int CreateTemporary(const std::u16string& temporary);
  bool OwnsTemporary() const;
  void CloseTemporary();

  std::u16string wanted_;  // the name asked for; numbered names count from it
  std::u16string final_;
  int number_ = 0;  // final_ is NumberedOutputPath(wanted_, number_)
  std::u16string temporary_;
  int fd_ = -1;  // the temporary, open while claimed (owned)
  dev_t device_ = 0;
  ino_t inode_ = 0;
  bool committed_ = false;
};

// The temporary output file of dstPath: dstPath + ".!rx", shortened as above when the
// name would exceed 255 bytes.
std::u16string TemporaryOutputPath(const std::u16string& dstPath);
// The n-th numbered name of dstPath ("name(n).orx"; n = 0 is dstPath itself), its file
// name cut to fit 255 bytes.
std::u16string NumberedOutputPath(const std::u16string& dstPath, int n);
// The two-pass statistics file of dstPath: dstPath + ".h264tmp", shortened like the
// temporary so that the encoder's own suffixes (".mbtree.temp") still fit.
std::u16string PassStatisticsPath(const std::u16string& dstPath);
