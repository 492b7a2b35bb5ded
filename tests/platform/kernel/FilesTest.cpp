// Files and folders: creation dispositions, I/O, moves and copies, searches, disk space,
// size on disk and the access check.
#include "platform/kernel/Files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <future>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "platform/kernel/Path.h"
#include "platform/kernel/Sync.h"
#include "platform/kernel/WString.h"
#include "tests/platform/support/ScratchDir.h"

namespace {

// The test framework builds a new fixture object for each test, so every test works in a scratch
// folder of its own and may use the same file names as another.
class FilesTest : public ::testing::Test {
 protected:
  std::u16string In(std::u16string_view name) const { return PathJoin(dir_, name); }

  // Creates a file with the given bytes through the API under test.
  void Write(std::u16string_view name, const std::string& bytes) {
    // CREATE_ALWAYS lets a test write the same name twice; the second call replaces the contents.
    // A failed ASSERT in here leaves only this helper, not the test that called it, which then
    // goes on without the file.
    HANDLE file =
        CreateFileW(In(name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr));
    ASSERT_EQ(written, bytes.size());
    CloseHandle(file);
  }

  // Returns the contents as a string, or "<missing>" when the file can't be opened for whatever
  // reason, so a test can compare both outcomes with one EXPECT_EQ. It reads once, up to 4096
  // bytes, which means longer files would come back cut.
  std::string Read(std::u16string_view name) {
    HANDLE file = CreateFileW(In(name).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return "<missing>";
    std::string bytes(4096, '\0');
    DWORD read = 0;
    ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr);
    CloseHandle(file);
    // Drops the unused zero bytes of the buffer. A failed read leaves the count at 0 and gives an
    // empty string.
    bytes.resize(read);
    return bytes;
  }

  // Must stay declared before dir_: members are initialized in the order of declaration, and dir_
  // takes its path from this one.
  ScratchDir scratch_{"orx-kernel-files"};
  const std::u16string dir_ = Utf8ToWide(scratch_.Path());
};

TEST_F(FilesTest, CreationDispositionsAndTheirLastErrors) {
  const std::u16string path = In(u"task.lst");
  struct Step {
    DWORD disposition;
    bool succeeds;
    DWORD lastError;
  };
  // The steps share one path and build on each other, so their order matters. The first two find
  // nothing and must not create the file, the third creates it, and from then on it exists:
  // CREATE_NEW fails, while CREATE_ALWAYS and OPEN_ALWAYS succeed and still report
  // ERROR_ALREADY_EXISTS.
  const Step steps[] = {
      {OPEN_EXISTING, false, ERROR_FILE_NOT_FOUND},
      {TRUNCATE_EXISTING, false, ERROR_FILE_NOT_FOUND},
      {CREATE_NEW, true, ERROR_SUCCESS},
      {CREATE_NEW, false, ERROR_FILE_EXISTS},
      {CREATE_ALWAYS, true, ERROR_ALREADY_EXISTS},
      {OPEN_ALWAYS, true, ERROR_ALREADY_EXISTS},
      {OPEN_EXISTING, true, ERROR_SUCCESS},
      {TRUNCATE_EXISTING, true, ERROR_SUCCESS},
  };
  for (const Step& step : steps) {
    // A value that no step expects. It shows that a successful open sets the last error too, to
    // ERROR_SUCCESS or ERROR_ALREADY_EXISTS, and doesn't leave the old one standing.
    SetLastError(12345);
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, step.disposition,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_EQ(file != INVALID_HANDLE_VALUE, step.succeeds) << step.disposition;
    EXPECT_EQ(GetLastError(), step.lastError) << step.disposition;
    // The handle asks for exclusive use (share mode 0), so it is closed before the next step opens
    // the same path.
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  }
  // A missing folder on the way gives ERROR_PATH_NOT_FOUND, unlike a missing last component, which
  // gave ERROR_FILE_NOT_FOUND in the steps above.
  EXPECT_EQ(CreateFileW(In(u"no/such/folder.txt").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
  EXPECT_EQ(CreateFileW(dir_.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));  // a folder
}

// CREATE_ALWAYS cuts a file it finds, OPEN_ALWAYS keeps it (the truncation happens after the
// open, and only when there is something to cut).
TEST_F(FilesTest, CreateAlwaysEmptiesAnExistingFileOpenAlwaysKeepsIt) {
  const std::u16string path = In(u"output.orx");
  struct Case {
    DWORD disposition;
    LONGLONG sizeAfter;
  };
  for (const Case& c : {Case{CREATE_ALWAYS, 0}, Case{OPEN_ALWAYS, 10}}) {
    // Each round starts by writing the ten bytes anew, since the CREATE_ALWAYS round leaves an
    // empty file behind.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD done = 0;
    ASSERT_TRUE(WriteFile(file, "0123456789", 10, &done, nullptr));
    CloseHandle(file);
    file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, c.disposition, FILE_ATTRIBUTE_NORMAL,
                       nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << c.disposition;
    // Checked before any other call on the file, because a later one may change the last error.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS)) << c.disposition;
    LARGE_INTEGER size;
    ASSERT_TRUE(GetFileSizeEx(file, &size));
    EXPECT_EQ(size.QuadPart, c.sizeAfter) << c.disposition;
    CloseHandle(file);
  }
}

TEST_F(FilesTest, ReadWriteSeekSizeAndTruncate) {
  HANDLE file = CreateFileW(In(u"data.bin").c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  DWORD done = 0;
  ASSERT_TRUE(WriteFile(file, "0123456789", 10, &done, nullptr));
  LARGE_INTEGER size, position, distance;
  ASSERT_TRUE(GetFileSizeEx(file, &size));
  EXPECT_EQ(size.QuadPart, 10);
  // Four bytes back from the end of ten is offset 6. The read asks for 16 bytes and gets the four
  // that are left, "6789".
  distance.QuadPart = -4;
  ASSERT_TRUE(SetFilePointerEx(file, distance, &position, FILE_END));
  EXPECT_EQ(position.QuadPart, 6);
  char buffer[16] = {};
  ASSERT_TRUE(ReadFile(file, buffer, sizeof buffer, &done, nullptr));
  EXPECT_EQ(std::string(buffer, done), "6789");
  ASSERT_TRUE(ReadFile(file, buffer, sizeof buffer, &done, nullptr));  // at the end: success, 0 bytes
  EXPECT_EQ(done, 0u);
  // One byte before the start is refused with an error of its own; the position isn't clamped to
  // 0.
  distance.QuadPart = -1;
  EXPECT_FALSE(SetFilePointerEx(file, distance, nullptr, FILE_BEGIN));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NEGATIVE_SEEK));
  // Shrink to 3 bytes, then grow past the end with a write at offset 20.
  EXPECT_EQ(SetFilePointer(file, 3, nullptr, FILE_BEGIN), 3u);
  // The file ends at the current position, which the seek just before put at 3.
  ASSERT_TRUE(SetEndOfFile(file));
  EXPECT_EQ(GetFileSize(file, nullptr), 3u);
  // Seeking past the end doesn't change the size; the write does. One byte at offset 20 makes the
  // file 20 + 1 = 21 bytes long.
  distance.QuadPart = 20;
  ASSERT_TRUE(SetFilePointerEx(file, distance, nullptr, FILE_BEGIN));
  ASSERT_TRUE(WriteFile(file, "x", 1, &done, nullptr));
  EXPECT_EQ(GetFileSize(file, nullptr), 21u);
  EXPECT_TRUE(FlushFileBuffers(file));
  // An OVERLAPPED gives the offset and leaves the file position alone.
  OVERLAPPED at{};
  // The file now starts with "012", so two bytes from offset 1 are "12". The position must still
  // be 21, where the write at offset 20 left it.
  at.Offset = 1;
  ASSERT_TRUE(ReadFile(file, buffer, 2, &done, &at));
  EXPECT_EQ(std::string(buffer, 2), "12");
  EXPECT_EQ(SetFilePointer(file, 0, nullptr, FILE_CURRENT), 21u);
  CloseHandle(file);
  // A closed handle has to be recognized and refused with ERROR_INVALID_HANDLE.
  EXPECT_FALSE(ReadFile(file, buffer, 1, &done, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST_F(FilesTest, AccessRightsOfTheHandleAreEnforced) {
  Write(u"ro.txt", "abc");
  // The same user wrote this file a moment ago, so it is the GENERIC_READ of this handle, not the
  // permissions of the file, that makes the write fail.
  HANDLE file = CreateFileW(In(u"ro.txt").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  DWORD done = 0;
  EXPECT_FALSE(WriteFile(file, "x", 1, &done, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  CloseHandle(file);
  EXPECT_EQ(Read(u"ro.txt"), "abc");
}

// A FIFO named like a video (say, in a folder being scanned) must not hang the caller:
// opening it for reading answers at once, and reading without a writer finds no bytes.
TEST_F(FilesTest, OpeningAFifoWithoutAWriterDoesNotWait) {
  const std::u16string fifo = In(u"pipe.mkv");
  ASSERT_EQ(0, mkfifo(WideToUtf8(fifo).c_str(), 0600));
  // Shared between the test and the detached thread: if the wait below times out, the test returns
  // while the thread may still be stuck in the open, and the promise must outlive whichever ends
  // first.
  auto bytesRead = std::make_shared<std::promise<DWORD>>();
  std::future<DWORD> result = bytesRead->get_future();
  std::thread([fifo, bytesRead] {  // detached: a regression must fail the test, not hang it
    HANDLE file = CreateFileW(fifo.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    char buffer[16];
    // A value that can't be a result here, as the buffer holds 16 bytes. If the open fails it
    // stays 1234, and the final check for 0 bytes fails as well.
    DWORD read = 1234;
    if (file != INVALID_HANDLE_VALUE) ReadFile(file, buffer, sizeof buffer, &read, nullptr);
    CloseHandle(file);
    bytesRead->set_value(read);
  })
      .detach();
  ASSERT_EQ(result.wait_for(std::chrono::seconds(10)), std::future_status::ready) << "CreateFileW waited for a writer";
  EXPECT_EQ(result.get(), 0u);
}

// The name stays visible while the handle is open and goes away with CloseHandle, not earlier.
TEST_F(FilesTest, DeleteOnCloseRemovesTheFile) {
  HANDLE file =
      CreateFileW(In(u"temp").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  EXPECT_NE(GetFileAttributesW(In(u"temp").c_str()), INVALID_FILE_ATTRIBUTES);
  CloseHandle(file);
  EXPECT_EQ(GetFileAttributesW(In(u"temp").c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST_F(FilesTest, DeleteMoveAndCopy) {
  Write(u"a.txt", "first");
  Write(u"b.txt", "second");
  EXPECT_FALSE(MoveFileW(In(u"a.txt").c_str(), In(u"b.txt").c_str()));  // no replacing by default
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  EXPECT_EQ(Read(u"b.txt"), "second");
  // With the flag the target is replaced: b.txt now holds "first" and a.txt is gone, which is why
  // the next move finds no source.
  ASSERT_TRUE(MoveFileExW(In(u"a.txt").c_str(), In(u"b.txt").c_str(), MOVEFILE_REPLACE_EXISTING));
  EXPECT_EQ(Read(u"b.txt"), "first");
  EXPECT_EQ(Read(u"a.txt"), "<missing>");
  EXPECT_FALSE(MoveFileW(In(u"a.txt").c_str(), In(u"c.txt").c_str()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));

  // The last argument TRUE means fail if the target exists. Here c.txt is new, so the copy
  // succeeds; the same call with d.txt finds it taken and must report ERROR_FILE_EXISTS, where the
  // move above reported ERROR_ALREADY_EXISTS. With FALSE the target is overwritten.
  ASSERT_TRUE(CopyFileW(In(u"b.txt").c_str(), In(u"c.txt").c_str(), TRUE));
  EXPECT_EQ(Read(u"c.txt"), "first");
  Write(u"d.txt", "other");
  EXPECT_FALSE(CopyFileW(In(u"d.txt").c_str(), In(u"c.txt").c_str(), TRUE));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_EXISTS));
  ASSERT_TRUE(CopyFileW(In(u"d.txt").c_str(), In(u"c.txt").c_str(), FALSE));
  EXPECT_EQ(Read(u"c.txt"), "other");
  // Copying a file onto itself must not truncate it.
  EXPECT_FALSE(CopyFileW(In(u"c.txt").c_str(), In(u"c.txt").c_str(), FALSE));
  EXPECT_EQ(Read(u"c.txt"), "other");
  EXPECT_FALSE(CopyFileW(In(u"nothing").c_str(), In(u"e.txt").c_str(), FALSE));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));

  ASSERT_TRUE(DeleteFileW(In(u"c.txt").c_str()));
  // Deleting twice shows that the first call really removed the name. The path with the missing
  // folder "gone" then gives the other error, ERROR_PATH_NOT_FOUND.
  EXPECT_FALSE(DeleteFileW(In(u"c.txt").c_str()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_FALSE(DeleteFileW(In(u"gone/c.txt").c_str()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
}

TEST_F(FilesTest, FoldersAndAttributes) {
  const std::u16string sub = In(u"sub");
  ASSERT_TRUE(CreateDirectoryW(sub.c_str(), nullptr));
  EXPECT_FALSE(CreateDirectoryW(sub.c_str(), nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  // Only the last folder of a path is created; the missing parent "x" is an error and isn't made
  // on the way.
  EXPECT_FALSE(CreateDirectoryW(In(u"x/y").c_str(), nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
  EXPECT_EQ(GetFileAttributesW(sub.c_str()) & FILE_ATTRIBUTE_DIRECTORY, FILE_ATTRIBUTE_DIRECTORY);
  Write(u"sub/f.txt", "x");
  // Compared for equality, not by mask: FILE_ATTRIBUTE_NORMAL is valid only alone, so a plain file
  // must carry no other bit.
  EXPECT_EQ(GetFileAttributesW(In(u"sub/f.txt").c_str()), FILE_ATTRIBUTE_NORMAL);
  EXPECT_FALSE(DeleteFileW(sub.c_str()));  // a folder is not a file
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  // Needs the file written above. Once that file is deleted the same call succeeds, so the order
  // of these steps matters.
  EXPECT_FALSE(RemoveDirectoryW(sub.c_str()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DIR_NOT_EMPTY));
  EXPECT_FALSE(RemoveDirectoryW(In(u"sub/f.txt").c_str()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DIRECTORY));
  ASSERT_TRUE(DeleteFileW(In(u"sub/f.txt").c_str()));
  ASSERT_TRUE(RemoveDirectoryW(sub.c_str()));
  EXPECT_EQ(GetFileAttributesW(sub.c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  Write(u".hidden", "");
  // The two attributes come from different places: hidden from the leading dot of the name,
  // read-only from the mode without write bits. The mode is changed after Write, which needs to
  // open the file for writing.
  chmod(WideToUtf8(In(u".hidden")).c_str(), 0444);
  EXPECT_EQ(GetFileAttributesW(In(u".hidden").c_str()), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY);
}

TEST_F(FilesTest, FindFirstFileMatchesPatternsOnTheLastComponent) {
  for (auto name : {u"a.mp4", u"B.MP4", u"clip.mkv", u"noext", u"a.mp4.part", u"ab.ax"}) Write(name, "12345");
  ASSERT_TRUE(CreateDirectoryW(In(u"folder.mp4").c_str(), nullptr));
  // Collects every name a pattern finds into a set, so the order of the search doesn't matter. A
  // failed search returns one entry such as "<error 2>", which lets the checks below compare names
  // and errors in the same way.
  auto find = [&](std::u16string_view pattern) {
    std::set<std::u16string> names;
    WIN32_FIND_DATAW data;
    HANDLE search = FindFirstFileW(In(pattern).c_str(), &data);
    if (search == INVALID_HANDLE_VALUE) {
      names.insert(u"<error " + Utf8ToWide(std::to_string(GetLastError())) + u">");
      return names;
    }
    do {
      names.insert(data.cFileName);
    } while (FindNextFileW(search, &data));
    // Tells a search that ran out of names from one that broke off. It has to come before
    // FindClose, which may change the last error.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_FILES));
    EXPECT_TRUE(FindClose(search));
    return names;
  };
  using Names = std::set<std::u16string>;
  EXPECT_EQ(find(u"*.mp4"), (Names{u"a.mp4", u"B.MP4", u"folder.mp4"}));  // case-insensitive
  // The question mark stands for exactly one character, so folder.mp4 drops out here though it
  // matched the star.
  EXPECT_EQ(find(u"?.mp4"), (Names{u"a.mp4", u"B.MP4"}));
  EXPECT_EQ(find(u"a*"), (Names{u"a.mp4", u"a.mp4.part", u"ab.ax"}));
  // The pattern has a dot and the name has none: a trailing ".*" also matches a name without an
  // extension.
  EXPECT_EQ(find(u"noext.*"), (Names{u"noext"}));
  EXPECT_EQ(find(u"*.*").size(), 9u);  // every name, with "." and ".."
  EXPECT_EQ(find(u"clip.mkv"), (Names{u"clip.mkv"}));
  EXPECT_EQ(find(u"*.avi"), (Names{u"<error 2>"}));          // ERROR_FILE_NOT_FOUND
  EXPECT_EQ(find(u"missing/*.mp4"), (Names{u"<error 3>"}));  // ERROR_PATH_NOT_FOUND

  WIN32_FIND_DATAW data;
  HANDLE search = FindFirstFileW(In(u"folder.*").c_str(), &data);
  ASSERT_NE(search, INVALID_HANDLE_VALUE);
  // Attributes and sizes arrive with the search result itself, so a caller needs no second query
  // for each name.
  EXPECT_EQ(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY, FILE_ATTRIBUTE_DIRECTORY);
  FindClose(search);
  search = FindFirstFileW(In(u"clip.mkv").c_str(), &data);
  EXPECT_EQ(data.nFileSizeLow, 5u);
  EXPECT_EQ(data.nFileSizeHigh, 0u);
  EXPECT_EQ(data.dwFileAttributes, FILE_ATTRIBUTE_NORMAL);
  FindClose(search);
  // The handle was closed on the line before; closing it again must return FALSE.
  EXPECT_FALSE(FindClose(search));
}

// A name that is not UTF-8 (made by the system, not through the API) is listed, opened,
// moved and deleted under the escaped name the search answers.
TEST_F(FilesTest, ANameThatIsNotUtf8IsFoundAndOpened) {
  // The byte E9 followed by a dot is no valid UTF-8 sequence. The file is made with the system's
  // own calls to get this byte into the name unchanged.
  const std::string native = scratch_.Path() + "/caf\xE9.mp4";
  const int fd = ::open(native.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, "film", 4), 4);
  ::close(fd);
  WIN32_FIND_DATAW data{};
  HANDLE search = FindFirstFileW(In(u"*.mp4").c_str(), &data);
  ASSERT_NE(search, INVALID_HANDLE_VALUE);
  FindClose(search);
  const std::u16string name = data.cFileName;
  // The stray byte is carried as 0xDC00 + 0xE9 = 0xDCE9, a low surrogate without its partner.
  // Valid text never contains one, so the escape can be turned back into the byte.
  EXPECT_EQ(name, u"caf\xDCE9.mp4");
  EXPECT_EQ(Read(name), "film");
  EXPECT_NE(GetFileAttributesW(In(name).c_str()), INVALID_FILE_ATTRIBUTES);
  ASSERT_TRUE(MoveFileW(In(name).c_str(), In(u"caf\xDCE9.orx").c_str()));
  // Asked of the system with the raw byte, as a check through the API would also pass if both
  // directions made the same mistake. The move must have written E9 to the disk and not an encoded
  // surrogate.
  EXPECT_EQ(::access((scratch_.Path() + "/caf\xE9.orx").c_str(), F_OK), 0);
  EXPECT_TRUE(DeleteFileW(In(u"caf\xDCE9.orx").c_str()));
  EXPECT_NE(::access((scratch_.Path() + "/caf\xE9.orx").c_str(), F_OK), 0);
}

TEST_F(FilesTest, DiskSpaceAndSizeOnDisk) {
  ULARGE_INTEGER available, total, totalFree;
  ASSERT_TRUE(GetDiskFreeSpaceExW(dir_.c_str(), &available, &total, &totalFree));
  EXPECT_GT(total.QuadPart, 0u);
  // What the caller may use can be less than what is free, as a file system may hold back blocks
  // or set quotas.
  EXPECT_LE(available.QuadPart, totalFree.QuadPart);
  EXPECT_LE(totalFree.QuadPart, total.QuadPart);
  DWORD sectorsPerCluster = 0, bytesPerSector = 0, freeClusters = 0, totalClusters = 0;
  ASSERT_TRUE(
      GetDiskFreeSpaceW((dir_ + u"/").c_str(), &sectorsPerCluster, &bytesPerSector, &freeClusters, &totalClusters));
  EXPECT_EQ(bytesPerSector, 512u);
  // Computed in double because the product of the three 32-bit counts can exceed 32 bits.
  const double freeBytes = double(freeClusters) * sectorsPerCluster * bytesPerSector;
  // The two queries run one after the other on a disk others may be writing to, so they needn't
  // agree exactly. The margin is 1 % plus 100 million bytes: with 10 GB available, 200 MB.
  EXPECT_NEAR(freeBytes, double(available.QuadPart), double(available.QuadPart) * 0.01 + 1e8);
  EXPECT_FALSE(GetDiskFreeSpaceExW(In(u"missing/").c_str(), &available, nullptr, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));

  // A sparse file: 64 MiB long, one block written. Its size on disk is far below its size.
  const std::string sparse = WideToUtf8(In(u"sparse.bin"));
  const int fd = open(sparse.c_str(), O_WRONLY | O_CREAT, 0644);
  ASSERT_GE(fd, 0);
  // Writing one byte at offset 67108864 leaves a hole before it that takes up no blocks on a file
  // system with sparse files.
  ASSERT_EQ(pwrite(fd, "x", 1, 64 << 20), 1);
  close(fd);
  // Starts at 99 to show that the call writes the high half even when it is 0.
  DWORD high = 99;
  const DWORD low = GetCompressedFileSizeW(In(u"sparse.bin").c_str(), &high);
  // A low half of 0xFFFFFFFF can be a real size or the sign of failure, so the last error has to
  // say which.
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
  struct stat st;
  stat(sparse.c_str(), &st);
  // The two halves joined must equal the blocks the system counts for the file, in units of 512
  // bytes.
  EXPECT_EQ((uint64_t{high} << 32) | low, uint64_t(st.st_blocks) * 512);
  EXPECT_LT(low, 64u << 20);
  high = 99;
  EXPECT_EQ(GetCompressedFileSizeW(In(u"none.bin").c_str(), &high), INVALID_FILE_SIZE);
  EXPECT_EQ(high, 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST_F(FilesTest, AccessCheckModes) {
  Write(u"rw.txt", "x");
  Write(u"ro.txt", "x");
  chmod(WideToUtf8(In(u"ro.txt")).c_str(), 0444);
  // The expected result for the read-only file depends on this: the mode bits don't stop root, so
  // asking for write access succeeds there and gives EACCES for anyone else.
  const bool root = geteuid() == 0;  // root may write anything
  struct Case {
    const char16_t* name;
    int mode;
    int result;
    int error;
  };
  // Mode 0 asks only whether the file exists, 2 for writing, 4 for reading and 6 for both. Mode 1
  // isn't among them and gives EINVAL even though the file is there.
  const Case cases[] = {
      {u"rw.txt", 0, 0, 0},     {u"rw.txt", 2, 0, 0},       {u"rw.txt", 4, 0, 0},
      {u"rw.txt", 6, 0, 0},     {u"ro.txt", 4, 0, 0},       {u"ro.txt", 6, root ? 0 : -1, root ? 0 : EACCES},
      {u"none", 0, -1, ENOENT}, {u"rw.txt", 1, -1, EINVAL},
  };
  for (const Case& c : cases) {
    // Cleared for each case so that an error left by the one before can't pass for the expected
    // one. It is compared only where a failure is expected.
    errno = 0;
    EXPECT_EQ(_waccess(In(c.name).c_str(), c.mode), c.result) << WideToUtf8(c.name) << " mode " << c.mode;
    if (c.result != 0) {
      EXPECT_EQ(errno, c.error) << WideToUtf8(c.name) << " mode " << c.mode;
    }
  }
}

}  // namespace
