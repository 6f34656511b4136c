// libFuzzer target for one import reader (IMPORT_FORMAT, the format code:
// 1 ASCII, 2 dBASE II, 3 DIF, 4 Merge, 5 dBASE III/IV, 6 Tabwright).
//
// Input: the source file's bytes. They are read by the format's header check
// and reader into a fresh database file of four fields (text, number, date,
// text) on its layout, with the record completion of a real import
// (calculations, validation, indexes, commits).
//
// Oracle beyond the sanitizers: no abort, no exception escaping the reader,
// no internal error; the file passes the whole integrity check afterwards,
// records against their indexes included.
//
// CORVELLA_FUZZ_SEEDS=DIR writes a few seed sources there and ends.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/storescreen.h"
#include "app/wiring.h"
#include "dictionary/fields.h"
#include "exchange/asctext.h"
#include "exchange/dbfread.h"
#include "exchange/difread.h"
#include "exchange/formats.h"
#include "exchange/importchars.h"
#include "exchange/importrec.h"
#include "output/fieldlayouts.h"
#include "output/layoutset.h"
#include "platform/catchpoint.h"
#include "shell/errors.h"
#include "storage/dbmisc.h"
#include "storage/hbam.h"
#include "storage/reccheck.h"

#ifndef IMPORT_FORMAT
// Used when the build passes no format code of its own; each build of the target exercises one
// reader.
#define IMPORT_FORMAT 1
#endif

namespace {

// A compile-time constant, so the choices made on it in Import never depend on the input bytes.
constexpr auto kFormat = static_cast<ExchangeFormat>(IMPORT_FORMAT);
std::string gPath;
std::string gImage;  // the empty destination file, made once

// A file that cannot be opened gives an empty string, the same result as an empty file.
std::string ReadFile(const std::string& name) {
  std::string image;
  int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return image;
  char buf[4096];
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) image.append(buf, size_t(n));
  ::close(fd);
  return image;
}

// Replaces the whole file: O_TRUNC drops a longer earlier content. A failed open or a short write
// aborts, since an input run on half a file would prove nothing.
void WriteFile(const std::string& name, std::string_view bytes) {
  int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) std::abort();
  if (!bytes.empty() && ::write(fd, bytes.data(), bytes.size()) != ssize_t(bytes.size())) std::abort();
  ::close(fd);
}

// Expects the database open on kDbHandle and a catch point around the call. Leaves the database
// open; the caller closes it.
void Import(std::string_view bytes) {
  std::string layout = CurrentLayoutId(kDbHandle);
  LayoutRef lay{kDbHandle, layout};
  ImportFieldList fields(lay);
  ImportWriter out(lay, fields);
  MemoryImportSource src(bytes);
  if (kFormat == ExchangeFormat::kDbase2 || kFormat == ExchangeFormat::kDbase3) {
    ImportBytes in(src);
    std::vector<DbfField> dbf;
    bool ok = kFormat == ExchangeFormat::kDbase2 ? ReadDbase2Header(in, dbf) : ReadDbase3Header(in, dbf);
    // A refused header skips the records but not the Finish below, so finishing an import without
    // any record is exercised too.
    if (ok) ReadDbaseRecords(in, dbf, out, {});
  } else {
    ImportChars in(src);
    switch (kFormat) {
      case ExchangeFormat::kAscii: ReadAscii(in, out, {}); break;
      case ExchangeFormat::kMerge: ReadMerge(in, out, {}); break;
      case ExchangeFormat::kTabwright: ReadTabwright(in, out, {}); break;
      case ExchangeFormat::kDif: {
        int tuples = -1;
        if (ReadDifHeader(in, tuples)) ReadDifData(in, tuples, out, {});
        break;
      }
      default: break;
    }
  }
  out.Finish();
}

void WriteSeeds(const std::string& dir) {
  // Written whatever IMPORT_FORMAT is, so each reader also gets the sources of the other formats
  // as malformed input.
  const std::vector<std::string> seeds = {
      "\"Smith, John\" , 42,3/4/90,note\r\n'a'x,b\r\n\r\n\"multi\r\nline\",1.5,,x\x11y\r\n",
      "ab&\r\ncd\\12\\3/4/90\\e\r\na&b\r\n",
      "a\t1\t3/4/90\tx\x0by\r\n b\t2\r\n",
      "TABLE\r\n0,1\r\n\"\"\r\nTUPLES\r\n0,1\r\n\"\"\r\nDATA\r\n0,0\r\n\"\"\r\n-1,0\r\nBOT\r\n"
      "1,0\r\n\"abc\"\r\n0,1.5E3\r\nV\r\n-1,0\r\nEOD\r\n",
  };
  std::string dbf3(32, '\0');
  // Header length 97: 32 fixed bytes, two 32-byte field descriptors and the closing carriage
  // return. Record length 15: the deletion flag, 6 for NAME and 8 for DUE. The records added below
  // must keep to these widths.
  dbf3[0] = 3, dbf3[8] = 32 + 64 + 1, dbf3[10] = 1 + 6 + 8;
  std::string d1(32, '\0'), d2(32, '\0');
  d1.replace(0, 4, "NAME"), d1[11] = 'C', d1[16] = 6;
  d2.replace(0, 3, "DUE"), d2[11] = 'D', d2[16] = 8;
  // A leading space marks a live record, an asterisk a deleted one.
  dbf3 += d1 + d2 + "\r" + " abc   19900304" + "*gone  19900101" + "\x1a";
  std::string dbf2(8, '\0');
  dbf2[0] = 2, dbf2[6] = 1 + 6;
  std::string e(16, '\0');
  e.replace(0, 4, "NAME"), e[11] = 'C', e[12] = 6;
  // The dBASE II header has a fixed size: 8 bytes, 32 slots of 16 and a final carriage return, so
  // data start at offset 521. The early carriage return in the second slot ends the field list;
  // the loop fills the other 30 slots.
  dbf2 += e + std::string(1, '\r') + std::string(15, '\0');
  for (int i = 2; i < 32; ++i) dbf2 += std::string(16, '\0');
  dbf2 += "\r abc  ";
  std::vector<std::string> all = seeds;
  all.push_back(dbf3);
  all.push_back(dbf2);
  int n = 0;
  for (const std::string& s : all) WriteFile(dir + "/seed" + std::to_string(n++), s);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("CORVELLA_BUFFERS", "64", 1);
  setenv("CORVELLA_SYNC", "off", 1);
  setenv("CORVELLA_CLOCK", "1990-03-04 13:30:00", 1);
  if (const char* dir = std::getenv("CORVELLA_FUZZ_SEEDS"); dir && *dir) {
    WriteSeeds(dir);
    std::exit(0);
  }
  // An array rather than a pointer to a literal, because mkdtemp writes the chosen name over the
  // X's.
  char tmpl[] = "/tmp/corvella_impfuzz_XXXXXX";
  if (!::mkdtemp(tmpl)) std::abort();
  gPath = std::string(tmpl) + "/f.db";
  InstallScreenServices();
  WireLayers();
  bool ok = WithCatchPoint([] {
    hbInit();
    if (!dbCreate(kDbHandle, gPath)) std::abort();
    std::vector<std::string> ids;
    const struct {
      const char* name;
      int type;
    } kFields[] = {{"Name", 1}, {"Amount", 2}, {"Due", 3}, {"Note", 1}};
    for (const auto& f : kFields) ids.push_back(CreateField(kDbHandle, f.name, f.type));
    PlaceNewFields(kDbHandle, ids);
    // Closed before its bytes are copied into gImage.
    hbClose(kDbHandle);
  });
  if (!ok) std::abort();
  gImage = ReadFile(gPath);
  // rmdir needs an empty directory, so both files go first. gPath was constructed before this
  // registration and is therefore still alive when the handler runs.
  std::atexit([] {
    ::unlink(gPath.c_str());
    ::unlink((gPath + "-journal").c_str());
    ::rmdir(gPath.substr(0, gPath.rfind('/')).c_str());
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Each input starts from the same empty database. A journal left by the previous input must not
  // be applied to the new file.
  WriteFile(gPath, gImage);
  ::unlink((gPath + "-journal").c_str());
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  // Remembered so that a report from an earlier input is not charged to this one.
  bool internalBefore = InternalErrorReported();
  bool ran = WithCatchPoint([&] {
    if (!dbOpen(kDbHandle, gPath)) std::abort();
    Import(bytes);
  });
  // Closes after a completed import as well as an abandoned one, before the file is checked by
  // path and later overwritten. An internal error reported while closing still counts below.
  if (hbInUse(kDbHandle)) WithCatchPoint([] { hbClose(kDbHandle); });
  if (!ran || (!internalBefore && InternalErrorReported())) {
    std::fprintf(stderr, "the import was abandoned or ended in an internal error\n");
    std::abort();
  }
  std::vector<std::string> problems = CheckDatabaseFile(gPath);
  if (!problems.empty()) {
    std::fprintf(stderr, "the import left a damaged file: %s\n", problems[0].c_str());
    std::abort();
  }
  return 0;
}
