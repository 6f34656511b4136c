// libFuzzer target for the record screens on hostile database files.
//
// Input: byte 0 is the number n of key bytes that follow; each key byte picks
// one key of the table below (the record screens' keys: menus by their Alt
// letters, the paging and field keys, F10, Esc, text). The rest of the input,
// after those n bytes, is written as the database file, which the whole
// program then opens from its command line and drives headless, exactly as
// `corvella --keys` does, until the keys run out and the file is closed the
// safe way.
//
// Oracle beyond the sanitizers: no abort, no exception escaping the main
// line; a file that passes the integrity check before the run must still pass
// it afterwards, and its run must not end in an internal error.
//
// The run works in a directory of its own (file names typed at the file
// prompt can create files there; the key table has no path separators, so
// nothing is made elsewhere), emptied after every input.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

#include "app/corvella.h"
#include "app/storescreen.h"
#include "dictionary/fields.h"
#include "output/fieldlayouts.h"
#include "platform/catchpoint.h"
#include "platform/files.h"
#include "platform/keyscript.h"
#include "records/navrecs.h"
#include "shell/errors.h"
#include "shell/keyboard.h"
#include "storage/dbam.h"
#include "storage/dbmisc.h"
#include "storage/hbam.h"
#include "storage/hbcheck.h"
#include "storage/keypath.h"
#include "storage/strings.h"

namespace {

class NullBuf : public std::streambuf {
 protected:
  int overflow(int c) override { return c; }
  std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

const char* const kKeyTable[] = {
    "<Enter>",  "<Esc>",      "<Tab>",       "<BkTab>",     "<F10>",      "<F2>",     "<Alt-A>",
    "<Alt-M>",  "<Alt-F>",    "<Alt-S>",     "<Alt-R>",     "<Alt-D>",    "<Alt-B>",  "<Alt-N>",
    "<Alt-U>",  "<Alt-C>",    "<Alt-L>",     "<Alt-V>",     "<Alt-Z>",    "<Alt-T>",  "<Alt-E>",
    "<Alt-I>",  "<Alt-O>",    "<Alt-P>",     "<Alt-G>",     "<Alt-K>",    "<Alt-W>",  "<PgDn>",
    "<PgUp>",   "<Up>",       "<Down>",      "<Left>",      "<Right>",    "<Home>",   "<End>",
    "<Del>",    "<BkSpc>",    "<Ctrl-PgDn>", "<Ctrl-PgUp>", "<Ctrl-Home>", "<Ctrl-End>", "<Ins>",
    "<F3>",     "<F4>",       "<F5>",        "<F6>",        "<F7>",       "<F8>",     "<F9>",
    "<Ctrl-Del>", "<+Esc>",   "<Ctrl-Right>", "<Ctrl-Left>", "a",         "Z",        "1",
    "5",        "0",          ".",           "-",           "*",          "?",        "=",
    ">",        "<<",         " ",           "..",          "Ann",        "12/25/90", "3.5",
    "<Enter><Enter>", "<Esc><Esc>", "<F10><F10>",
};
constexpr size_t kKeyCount = sizeof kKeyTable / sizeof kKeyTable[0];

std::string gDir;
const char* const kFile = "f.db";

void EmptyDir() {
  DIR* d = ::opendir(gDir.c_str());
  if (!d) return;
  std::vector<std::string> names;
  while (dirent* e = ::readdir(d)) {
    std::string n = e->d_name;
    if (n != "." && n != "..") names.push_back(n);
  }
  ::closedir(d);
  for (const std::string& n : names) ::unlink((gDir + "/" + n).c_str());
}

void WriteFile(const std::string& name, std::string_view bytes) {
  int fd = ::open((gDir + "/" + name).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) std::abort();
  if (!bytes.empty() && ::write(fd, bytes.data(), bytes.size()) != ssize_t(bytes.size())) std::abort();
  ::close(fd);
}

std::string ReadFile(const std::string& name) {
  std::string image;
  int fd = ::open((gDir + "/" + name).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return image;
  char buf[4096];
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) image.append(buf, size_t(n));
  ::close(fd);
  return image;
}

std::string gHome;  // the directory the fuzzer started in (its corpus paths are relative to it)

// Runs work in the private directory.
template <class F>
void InDir(F&& work) {
  if (::chdir(gDir.c_str()) != 0) std::abort();
  work();
  if (::chdir(gHome.c_str()) != 0) std::abort();
}

// The whole program on the script, as `corvella --keys` runs it.
void RunProgram(const std::string& script) {
  NullBuf nb;
  std::ostream null(&nb);
  std::string error;
  ScriptKeySource keys(script, &null, &error);
  if (!error.empty()) return;
  SetKeySource(&keys);
  SetCommandLine(kFile);
  bool close = false;
  try {
    RunCorvella(false);
  } catch (const ScriptExhausted&) {
    close = true;
  }
  if (close) {
    try {
      CloseDatabaseSafely();
    } catch (const ScriptExhausted&) {
    }
  }
  SetKeySource(nullptr);
}

// Seed files: fields of several types on the Standard layout with records,
// one of them sorted and with a found set; each with a few key scripts.
void WriteSeeds(const std::string& out) {
  std::vector<std::string> files;
  auto make = [&](int records, bool sorted) {
    EmptyDir();
    bool ok = WithCatchPoint([&] {
      if (!dbCreate(kDbHandle, kFile)) std::abort();
      std::vector<std::string> ids;
      const struct {
        const char* name;
        int type;
      } kFields[] = {{"Name", 1}, {"Amount", 2}, {"Due", 3}, {"Note", 1}};
      for (const auto& f : kFields) ids.push_back(CreateField(kDbHandle, f.name, f.type));
      PlaceNewFields(kDbHandle, ids);
      for (int i = 0; i < records; ++i) {
        std::string rid;
        dbNextId(kDbHandle, 10, rid);
        hbPutEmpty(kDbHandle, Afresh(kp::Record(rid)));
        hbPut(kDbHandle, kp::Record(rid) + ids[0], "Name " + std::to_string(i * 7 % 31));
        hbPut(kDbHandle, kp::Record(rid) + ids[1], std::to_string(i * 13 % 97));
        if (i % 3 == 0) hbPut(kDbHandle, kp::Record(rid) + ids[2], "3/" + std::to_string(1 + i % 28) + "/90");
        IndexRecord(kDbHandle, rid);
        StoreRecordCount(kDbHandle, uint32_t(i + 1));
      }
      hbClose(kDbHandle);
    });
    if (!ok) std::abort();
    std::string image = ReadFile(kFile);
    if (sorted) {
      // A sort and a find made through the screens themselves.
      RunProgram("<Alt-S><Enter><Enter><Alt-S><Esc><Alt-F>Name 1*<F10><Esc><Esc>");
      image = ReadFile(kFile);
    }
    files.push_back(image);
  };
  make(0, false);
  make(12, false);
  make(60, true);
  const std::string kScripts[] = {
      std::string("\x06\x35\x02\x37\x04\x01", 6),   // Add: a, Tab, 5, F10, Esc
      std::string("\x07\x1E\x36\x04\x01\x1B\x1B", 7),  // Modify
      std::string("\x08\x44\x04\x1B\x0A\x00\x01", 7),  // Find
      std::string("\x09\x00\x00\x01\x0A\x01", 6),   // Sort
      std::string("\x0B\x01\x00", 3),
  };
  int n = 0;
  for (const std::string& f : files)
    for (const std::string& s : kScripts) {
      std::string seed = char(s.size()) + s + f;
      std::string name = out + "/seed" + std::to_string(n++);
      int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      if (fd < 0 || ::write(fd, seed.data(), seed.size()) != ssize_t(seed.size())) std::abort();
      ::close(fd);
    }
  EmptyDir();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("CORVELLA_BUFFERS", "32", 1);
  setenv("CORVELLA_SYNC", "off", 1);
  setenv("CORVELLA_CLOCK", "1990-03-04 13:30:00", 1);
  char tmpl[] = "/tmp/corvella_recfuzz_XXXXXX";
  if (!::mkdtemp(tmpl)) std::abort();
  gDir = tmpl;
  char cwd[4096];
  if (!::getcwd(cwd, sizeof cwd)) std::abort();
  gHome = cwd;
  std::string seeds;
  if (const char* dir = std::getenv("CORVELLA_FUZZ_SEEDS"); dir && *dir) {
    seeds = dir;
    if (seeds[0] != '/') seeds = gHome + "/" + seeds;
  }
  InstallScreenServices();
  if (!WithCatchPoint([] { hbInit(); })) std::abort();
  // CORVELLA_FUZZ_SEEDS=DIR writes the seed inputs there and ends.
  if (!seeds.empty()) {
    InDir([&] { WriteSeeds(seeds); });
    ::rmdir(gDir.c_str());
    std::exit(0);
  }
  std::atexit([] {
    EmptyDir();
    ::rmdir(gDir.c_str());
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  size_t nKeys = std::min<size_t>(data[0], size - 1);
  std::string script;
  for (size_t i = 0; i < nKeys; ++i) script += kKeyTable[data[1 + i] % kKeyCount];
  std::string_view image(reinterpret_cast<const char*>(data + 1 + nKeys), size - 1 - nKeys);

  bool sound = !image.empty() && CheckImage(image).empty();
  bool internalBefore = InternalErrorReported();
  EmptyDir();
  WriteFile(kFile, image);
  InDir([&] { RunProgram(script); });
  if (sound) {
    std::vector<std::string> problems = CheckFile(gDir + "/" + kFile);
    if (!problems.empty()) {
      std::fprintf(stderr, "sound file damaged by the record screens: %s\n", problems[0].c_str());
      std::abort();
    }
    if (!internalBefore && InternalErrorReported()) {
      std::fprintf(stderr, "internal error on a sound file\n");
      std::abort();
    }
  }
  EmptyDir();
  return 0;
}
