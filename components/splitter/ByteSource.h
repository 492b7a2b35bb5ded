// Where a splitter's bytes come from: the File Reader's IAsyncReader (splitters with an
// input pin) or a file the splitter opens itself (source-splitters). Both answer reads at
// explicit offsets, so the demuxer's AVIOContext keeps its own position.
#pragma once

#include <memory>
#include <string>

#include "platform/com/ComPtr.h"
#include "platform/dshow/FileInterfaces.h"
#include "platform/dshow/filters/PositionedFile.h"

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Bytes read at `offset` (fewer only at the end), or -1 on a read error.
  virtual int Read(int64_t offset, uint8_t* buffer, int length) = 0;
  virtual int64_t Size() = 0;
  // For messages: the file's name, or what the reader answers for it.
  virtual const std::string& Name() const = 0;
};

// Reads through IAsyncReader::SyncRead, clamped to Length so that every read is exact.
class AsyncReaderSource final : public ByteSource {
 public:
  AsyncReaderSource(ComPtr<IAsyncReader> reader, std::string name);
  int Read(int64_t offset, uint8_t* buffer, int length) override;
  int64_t Size() override;
  const std::string& Name() const override { return name_; }

 private:
  ComPtr<IAsyncReader> reader_;
  std::string name_;
};

// A file opened read-only with the platform's file functions (any UTF-16 name).
class FileByteSource final : public ByteSource {
 public:
  // Null with `hr` and `error` set when the file cannot be opened.
  static std::unique_ptr<FileByteSource> Open(const std::u16string& path, HRESULT& hr, std::string& error);
  int Read(int64_t offset, uint8_t* buffer, int length) override;
  int64_t Size() override;
  const std::string& Name() const override { return name_; }

 private:
  PositionedFile file_;
  std::string name_;
};
