// libFuzzer target for the tree access method on hostile database files.
//
// Input: byte 0 is the number n of operation bytes that follow; the rest of
// the input, after those n bytes, is written as the database file. The file is
// checked (the tree, and the record layer of a sound tree) and dumped, opened with hbOpen, and the operation bytes drive gets,
// puts, deletes, groups made afresh, group handles and bounded walks with
// hbNext and hbPrev over nested groups. Every storage call runs inside a catch
// point; file errors are carried on and abandoned in turn, and only
// abandoned after many; every other report abandons the operation.
//
// Oracle beyond the sanitizers: a file whose tree passes the integrity check
// must still pass it after the operations, unless the engine reported a
// problem (the operations put anything anywhere, so the record layer is only
// read, not held to).
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

#include "platform/catchpoint.h"
#include "storage/hbam.h"
#include "storage/hbcheck.h"
#include "storage/reccheck.h"
#include "storage/storageui.h"

namespace {

class AnswerUi : public HeadlessStorageUi {
 public:
  void FileError() override {
    ++prompts;
    if (prompts > 64 || prompts % 2 == 0) HeadlessStorageUi::FileError();
  }
  [[noreturn]] void Stop(StorageStop what) override {
    ++prompts;
    HeadlessStorageUi::Stop(what);
  }
  void DiskFull(const std::function<bool()>& compress) override {
    ++prompts;
    HeadlessStorageUi::DiskFull(compress);
  }
  int prompts = 0;
};

class NullBuf : public std::streambuf {
 protected:
  int overflow(int c) override { return c; }
  std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

AnswerUi gUi;
std::string gPath;

struct Ops {
  const uint8_t* p;
  size_t n;
  size_t i = 0;
  bool More() const { return i < n; }
  uint8_t Next() { return i < n ? p[i++] : 0; }
};

const char* const kKeys[] = {"\x01", "\x02", "\x05", "g", "zz", "\x80\x81", "\x3F", "\x40"};

std::string Component(Ops& ops) {
  uint8_t b = ops.Next();
  if (b < 0xE0) {
    std::string k = kKeys[b % 8];
    return char(k.size()) + k;
  }
  // A longer key: length 1..63, bytes from the stream.
  size_t len = 1 + ops.Next() % 63;
  std::string k;
  for (size_t i = 0; i < len; ++i) k += char(ops.Next());
  return char(len) + k;
}

std::string PathOf(Ops& ops) {
  uint8_t shape = ops.Next();
  std::string path;
  for (int d = 0, depth = 1 + (shape & 3); d < depth; ++d) path += Component(ops);
  return path;
}

template <class F>
void Guarded(F&& f) {
  WithCatchPoint(std::forward<F>(f));
}

// At most `limit` steps along a group; on group members now and then a nested
// walk through a handle opened at the current entry.
void Walk(Handle h, bool forward, int depth, Ops& ops, int& budget) {
  std::string key, value;
  uint8_t kind = 0;
  Guarded([&] { forward ? hbRewind(h) : hbSeekEnd(h); });
  while (budget-- > 0) {
    bool got = false;
    Guarded([&] {
      got = forward ? hbNext(h, 63, key, 255, value, &kind) : hbPrev(h, 63, key, 255, value, &kind);
    });
    if (!got) return;
    if (kind == kKindGroup && depth < 4 && (ops.Next() & 3) == 0) {
      Handle inner = Handle(40 + depth);
      bool opened = WithCatchPoint([&] { hbOpenGroupAtCurrent(h, inner); });
      if (opened) Walk(inner, (ops.Next() & 1) != 0, depth + 1, ops, budget);
      Guarded([&] {
        if (hbInUse(inner)) hbClose(inner);
      });
    }
  }
}

void RunOps(Ops& ops) {
  Handle groups[4] = {0, 0, 0, 0};
  Handle h = kDbHandle;
  int budget = 4000;  // walk steps over the whole input
  std::string value;
  uint8_t kind = 0;
  while (ops.More()) {
    uint8_t op = ops.Next();
    switch (op % 12) {
      case 0: {
        std::string path = PathOf(ops);
        Guarded([&] { hbGet(h, path, 255, value, &kind); });
        break;
      }
      case 1: {
        std::string path = PathOf(ops);
        std::string v(ops.Next(), 'v');
        for (size_t i = 0; i < v.size() && ops.More(); i += 16) v[i] = char(ops.Next());
        Guarded([&] { hbPut(h, path, v); });
        break;
      }
      case 2: {
        std::string path = PathOf(ops);
        Guarded([&] { hbDelete(h, path); });
        break;
      }
      case 3:
      case 4:
        Walk(h, op % 12 == 3, 0, ops, budget);
        break;
      case 5: {
        // Open a group handle; later operations may go through it.
        int slot = ops.Next() % 4;
        std::string path = PathOf(ops);
        Handle g = Handle(22 + slot);
        if (WithCatchPoint([&] { hbOpenGroup(kDbHandle, path, g); })) {
          groups[slot] = g;
          h = g;
        }
        break;
      }
      case 6: {
        std::string path = PathOf(ops) + '\0';
        Guarded([&] { hbPutEmpty(h, path); });
        break;
      }
      case 7: {
        int slot = ops.Next() % 4;
        std::string path = PathOf(ops) + ((op & 0x80) ? std::string(1, '\0') : std::string());
        Handle g = Handle(22 + slot);
        if (g != h && WithCatchPoint([&] { hbMakeGroup(h, path, g); })) groups[slot] = g;
        break;
      }
      case 8: {
        // Switch the handle the operations go through.
        uint8_t b = ops.Next() % 5;
        h = (b == 4 || !groups[b]) ? kDbHandle : groups[b];
        break;
      }
      case 9: {
        std::string key;
        int steps = 1 + ops.Next() % 8;
        bool forward = (op & 0x40) != 0;
        for (int i = 0; i < steps && budget-- > 0; ++i)
          Guarded([&] { forward ? hbNextKey(h, 63, key, &kind) : hbPrevKey(h, 63, key, &kind); });
        break;
      }
      case 10: {
        std::string path = PathOf(ops);
        Guarded([&] { hbExists(h, path); });
        break;
      }
      case 11:
        Guarded([&] { hbFlushAll(); });
        break;
    }
  }
  for (Handle g : {40, 41, 42, 43, 25, 24, 23, 22})
    Guarded([&] {
      if (hbInUse(g)) hbClose(g);
    });
}

// Seed inputs: files made by the engine itself (the fresh file, one with
// nested groups over several levels, one with a free list after deletions),
// each with a few operation strings in front.
void WriteSeeds(const std::string& dir) {
  std::vector<std::string> files;
  auto make = [&](int entries, bool deleteSome) {
    ::unlink(gPath.c_str());
    bool ok = WithCatchPoint([&] {
      if (!hbCreate(gPath, kDbHandle)) std::abort();
      for (int i = 0; i < entries; ++i) {
        std::string id(1, char(1 + i / 16));
        std::string field(1, char(0x41 + i % 16));
        std::string path = std::string("\x01\x05", 2) + char(id.size()) + id + char(1) + field;
        hbPut(kDbHandle, path, std::string(size_t(20 + (i * 37) % 90), char('a' + i % 26)));
      }
      if (deleteSome)
        for (int i = 0; i < entries / 16; i += 2) {
          std::string id(1, char(1 + i));
          hbDelete(kDbHandle, std::string("\x01\x05", 2) + char(1) + id);
        }
      hbClose(kDbHandle);
    });
    if (!ok) std::abort();
    std::string image;
    int fd = ::open(gPath.c_str(), O_RDONLY | O_CLOEXEC);
    char buf[4096];
    for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) image.append(buf, size_t(n));
    ::close(fd);
    ::unlink(gPath.c_str());
    files.push_back(image);
  };
  make(0, false);
  make(400, false);
  make(400, true);
  const std::string kOps[] = {
      std::string("\x00\x00\x03\x04\x09\x0A", 6),
      std::string("\x01\x01\x02\x40\x02\x05\x00\x03\x0B\x09\x02\x04", 12),
      std::string("\x05\x01\x00\x02\x08\x00\x03\x01\x00\x01\x10\x06\x00\x02\x04\x0B", 16),
  };
  int n = 0;
  for (const std::string& f : files)
    for (const std::string& o : kOps) {
      std::string seed = char(o.size()) + o + f;
      std::string name = dir + "/seed" + std::to_string(n++);
      int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      if (fd < 0 || ::write(fd, seed.data(), seed.size()) != ssize_t(seed.size())) std::abort();
      ::close(fd);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("CORVELLA_BUFFERS", "16", 1);
  gPath = "/tmp/corvella_fuzz_" + std::to_string(getpid()) + ".db";
  SetStorageUi(&gUi);
  if (!WithCatchPoint([] { hbInit(); })) std::abort();
  // CORVELLA_FUZZ_SEEDS=DIR writes the seed inputs there and ends.
  if (const char* dir = std::getenv("CORVELLA_FUZZ_SEEDS"); dir && *dir) {
    WriteSeeds(dir);
    std::exit(0);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  size_t nOps = std::min<size_t>(data[0], size - 1);
  Ops ops{data + 1, nOps};
  std::string_view image(reinterpret_cast<const char*>(data + 1 + nOps), size - 1 - nOps);

  bool sound = CheckImage(image).empty();
  // The record layer's check reads whatever the tree holds.
  (void)CheckDatabaseImage(image);
  NullBuf nb;
  std::ostream null(&nb);
  DumpImage(image, null, {true});

  int fd = ::open(gPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) std::abort();
  if (!image.empty() && ::write(fd, image.data(), image.size()) != ssize_t(image.size())) std::abort();
  ::close(fd);

  gUi.prompts = 0;
  bool opened = false;
  Guarded([&] { opened = hbOpen(gPath, kDbHandle); });
  if (opened) {
    RunOps(ops);
    Guarded([] { hbClose(kDbHandle); });
    if (hbInUse(kDbHandle)) Guarded([] { hbClose(kDbHandle); });
    if (sound && gUi.prompts == 0) {
      std::vector<std::string> problems = CheckFile(gPath);
      if (!problems.empty()) {
        std::fprintf(stderr, "sound file damaged by the operations: %s\n", problems[0].c_str());
        std::abort();
      }
    }
  }
  ::unlink(gPath.c_str());
  return 0;
}
