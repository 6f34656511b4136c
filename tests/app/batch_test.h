// Helpers of the command-line command tests: running the binary with
// arguments in a scratch directory, standard output and standard error
// apart, and a small database file of people.
#pragma once
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>

#include "fixture/dbfixture.h"
#include "fixture/types.h"
#include "shell/run_binary.h"

namespace batchtest {

struct Ran {
  int status = -1;
  std::string out;  // standard output
  std::string err;  // standard error
};

// Runs `corvella ARGS` in dir (a shell command line: quote what needs it).
inline Ran Corvella(const testutil::ScratchDir& dir, const std::string& args,
               const std::string& prefix = "") {
  std::string cmd = "cd " + testutil::Quote(dir.path()) + " && " + prefix + " " +
                    testutil::Quote(CORVELLA_BINARY) + " " + args + " 2>.stderr";
  Ran r;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return r;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  int st = pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  r.err = dir.Read(".stderr");
  return r;
}

// Runs a shell command in dir; its standard output.
inline std::string Shell(const testutil::ScratchDir& dir, const std::string& cmd, int* status = nullptr) {
  std::string full = "cd " + testutil::Quote(dir.path()) + " && " + cmd + " 2>&1";
  std::string out;
  FILE* p = popen(full.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  int st = pclose(p);
  if (status) *status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  return out;
}

// dir/people.db: Name (Text), Amount (Number), Born (Date), Start (Time),
// Notes (Text), on the Standard layout; four records in ID order.
inline fixture::Built MakePeople(const testutil::ScratchDir& dir,
                                 const std::function<void(const fixture::Built&)>& more = {}) {
  using namespace fixture::types;
  fixture::Recipe r;
  r.fields = {{"Name", kText}, {"Amount", kNumber}, {"Born", kDate}, {"Start", kTime},
              {"Notes", kText}};
  r.records = {
      {{"Name", "Ann"}, {"Amount", "12.50"}, {"Born", "3/04/90"}, {"Start", "9:30:00am"},
       {"Notes", "likes \"tea\", and cake"}},
      {{"Name", "Bob"}, {"Amount", "-3"}, {"Born", "12/25/2005"}, {"Start", "13:05:09"}},
      {{"Name", "Cy \x82t\x82"}, {"Amount", "$1,200"}, {"Notes", "two\x11lines"}},
      {{"Name", "Dee"}, {"Amount", ".5"}, {"Born", "1/02/1931"}},
  };
  return fixture::BuildClosed(dir / "people.db", r, more);
}

}  // namespace batchtest
