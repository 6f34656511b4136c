// Helpers of the Add, Modify and Remove tests: files built by the shared
// fixture, key scripts run on the real binary, and what the file holds
// afterwards (values, index tokens compared with a rebuild from scratch, the
// integrity check).
#pragma once
// fixture::Recipe is meant to be given with only the members a test needs.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <thread>

#include <functional>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "fixture/dbfixture.h"
#include "records/navrecs.h"
#include "shell/run_binary.h"
#include "shell/tmux_session.h"
#include "storage/dbam.h"
#include "storage/fpids.h"
#include "storage/hbcheck.h"
#include "storage/keypath.h"

namespace addtest {

using testutil::At;
using testutil::Contains;
using testutil::RunKeys;
using testutil::ScratchDir;

using namespace fixture::types;

using fixture::Make;

inline testutil::RunResult Browse(const ScratchDir& dir, const std::string& keys) {
  return RunKeys(dir, keys, "t.db");
}

inline void Print(const testutil::RunResult& r) {
  for (const auto& s : r.screens) {
    for (const auto& l : s) std::cout << l << "\n";
    std::cout << std::string(20, '-') << "\n";
  }
}

// Members (keys) of a group, in key order.
inline std::vector<std::string> Members(const std::string& path) {
  std::vector<std::string> keys;
  std::string v;
  uint8_t kind = 0;
  if (!hbGet(kDbHandle, path, 255, v, &kind) || kind != kKindGroup) return keys;
  GroupHandle h;
  fpOpenGroup(kDbHandle, path, h.id());
  std::string key;
  while (hbNextKey(h, 64, key)) keys.push_back(key);
  return keys;
}

// The text of a field of a record: a value or its lines joined; "<none>".
inline std::string ValueOf(const std::string& recordId, const std::string& fieldId) {
  std::string v;
  uint8_t kind = 0;
  if (!hbGet(kDbHandle, kp::Record(recordId) + fieldId, 255, v, &kind)) return "<none>";
  return ValueText(kDbHandle, v, kind);
}

// The lines of a value stored as a group of lines (empty for a plain value).
inline std::vector<std::string> LinesOf(const std::string& recordId, const std::string& fieldId) {
  std::vector<std::string> lines;
  std::string path = kp::Record(recordId) + fieldId;
  for (const std::string& key : Members(path)) {
    std::string v;
    hbGet(kDbHandle, path + key, 255, v);
    lines.push_back(v);
  }
  return lines;
}

using TokenSet = std::set<std::pair<std::string, std::string>>;  // (token, record ID)

inline TokenSet IndexNow(const std::string& fid) {
  TokenSet s;
  for (const std::string& token : Members(kp::FieldIndex(fid)))
    for (const std::string& rid : Members(kp::FieldIndex(fid) + token)) s.insert({token.substr(1), rid});
  return s;
}

inline TokenSet IndexFromScratch(const std::string& fid, int type) {
  TokenSet s;
  for (const std::string& rid : Members(kp::Top(kp::kRecords))) {
    std::string text = ValueOf(rid, fid);
    if (text == "<none>") continue;
    for (const std::string& t : ValueTokens(type, text)) s.insert({t, rid});
  }
  return s;
}

// Every field's index equals a rebuild from scratch.
inline void ExpectIndexesRebuilt(const fixture::Built& b, const std::string& where = "") {
  for (const auto& [name, fid] : b.field)
    EXPECT_EQ(IndexNow(fid), IndexFromScratch(fid, b.type.at(name))) << name << " " << where;
}

// What the run left, after the file passed the integrity check.
template <class F>
void Inspect(const ScratchDir& dir, F&& look) {
  fixture::InspectChecked(dir, std::forward<F>(look));
}

inline uint32_t StoredCount() { return fixture::RecordCount(kDbHandle); }

// The binary in a real terminal (tmux on its own socket), started with exec
// so that the pane's process is the program itself and can be killed.
class KillableRun {
 public:
  explicit KillableRun(const ScratchDir& dir) : dir_(dir) {
    socket_ = testutil::FreshSocket(dir);
    std::string cmd = "cd " + testutil::Quote(dir.path()) + " && TERM=xterm-256color " +
                      testutil::kTerminalRunEnv + " exec " + testutil::Quote(CORVELLA_BINARY) + " t.db";
    Tmux("new-session -d -s k -x 80 -y 25 " + testutil::Quote(cmd));
    pid_ = std::atoi(Tmux("display -p -t k '#{pane_pid}'").c_str());
  }
  // The program ends before its terminal does.
  ~KillableRun() {
    testutil::EndProcess(pid_);
    Tmux("kill-server");
  }
  std::string Tmux(const std::string& args) {
    return testutil::Shell("tmux -S " + testutil::Quote(socket_) + " " + args);
  }
  ::testing::AssertionResult WaitFor(const std::string& text) {
    std::string screen;
    for (int i = 0; i < 100; ++i) {
      screen = Tmux("capture-pane -p -t k");
      if (screen.find(text) != std::string::npos) return ::testing::AssertionSuccess();
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return ::testing::AssertionFailure() << "the screen never showed \"" << text << "\"; it shows:\n"
                                         << screen;
  }
  void Kill() {
    if (pid_ > 0) kill(pid_, SIGKILL);
    for (int i = 0; i < 50 && kill(pid_, 0) == 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    pid_ = 0;
  }
  int pid() const { return pid_; }

 private:
  const ScratchDir& dir_;
  std::string socket_;
  int pid_ = 0;
};

}  // namespace addtest
