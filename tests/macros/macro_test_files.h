// Shared by the macro tests: a key script run on t.db, and every entry under
// a group of the open file, for comparing a played file with a typed one.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "fixture/dbfixture.h"
#include "shell/run_binary.h"
#include "storage/keypath.h"

namespace macrotest {

// Path, kind and value of every entry, depth first.
using Entries = std::vector<std::tuple<std::string, uint8_t, std::string>>;

// Runs keys on t.db in dir (env: settings before the command, such as a
// fixed clock) and expects the program to end normally.
inline testutil::RunResult Script(const testutil::ScratchDir& dir, const std::string& keys,
                                  const std::string& env = "") {
  auto r = testutil::RunKeys(dir, keys, "t.db", env);
  EXPECT_EQ(r.status, 0) << r.out;
  return r;
}

// Appends every entry under path of the file open under kDbHandle.
inline void Collect(const std::string& path, Entries& out) {
  for (const std::string& k : GroupMemberKeys(kDbHandle, path)) {
    std::string v;
    uint8_t kind = 0;
    hbGet(kDbHandle, path + k, 255, v, &kind);
    out.emplace_back(path + k, kind, v);
    if (kind == kKindGroup) Collect(path + k, out);
  }
}

// Every entry under path of the (closed) file of dir.
inline Entries GroupOf(const testutil::ScratchDir& dir, const std::string& path) {
  Entries e;
  fixture::Inspect(dir, [&] { Collect(path, e); });
  return e;
}

// Makes the macro group of to's (closed) file a copy of from's.
inline void CopyMacros(const testutil::ScratchDir& from, const testutil::ScratchDir& to) {
  Entries e = GroupOf(from, kp::MacroGroup());
  fixture::Inspect(to, [&] {
    hbPutEmpty(kDbHandle, Afresh(kp::MacroGroup()));
    for (const auto& [path, kind, value] : e) {
      if (kind == kKindGroup) hbPutEmpty(kDbHandle, Afresh(path));
      else if (kind == kKindBareKey) hbPutEmpty(kDbHandle, path);
      else hbPut(kDbHandle, path, value);
    }
  });
}

}  // namespace macrotest
