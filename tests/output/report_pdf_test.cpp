// Print destinations NAME.pdf: the same report printed to a file and to a
// PDF, read back with pdftotext -layout and pdfinfo.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <fstream>
#include <sstream>

#include "fixture/dbfixture.h"
#include "output/printers.h"
#include "output/printopts.h"
#include "output/report.h"
#include "storage/fpids.h"

namespace {

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string Command(const std::string& cmd, int* status) {
  std::string out;
  FILE* p = popen((cmd + " 2>&1").c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  int st = pclose(p);
  *status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  return out;
}

std::string RightTrim(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\r')) s.pop_back();
  return s;
}

// Pages of text, each its lines without trailing blanks and without the
// blank lines at its start and end (pdftotext leaves out the first). A page ends at a form feed or after paperLines
// lines. Lines end in "\n" ("\r\n" in a printed file, where a carriage
// return inside a line starts the overstrike of bold text: cut).
std::vector<std::vector<std::string>> Pages(const std::string& text, size_t paperLines) {
  std::vector<std::vector<std::string>> pages(1);
  std::string line;
  auto endLine = [&] {
    size_t cr = line.find('\r');
    if (cr != std::string::npos) line.resize(cr);
    if (pages.back().size() == paperLines) pages.emplace_back();
    pages.back().push_back(RightTrim(line));
    line.clear();
  };
  for (char c : text) {
    if (c == '\n') endLine();
    else if (c == '\f') {
      if (!line.empty()) endLine();
      pages.emplace_back();
    } else line += c;
  }
  if (!line.empty()) endLine();
  for (auto& p : pages) {
    while (!p.empty() && p.back().empty()) p.pop_back();
    while (!p.empty() && p.front().empty()) p.erase(p.begin());
  }
  while (!pages.empty() && pages.back().empty()) pages.pop_back();
  return pages;
}

TEST(ReportPdf, TwoPagesOfTheSameTextAsTheFileDestination) {
#ifndef CORVELLA_HAVE_CAIRO
  GTEST_SKIP() << "built without cairo (libcairo2-dev): no PDF destination";
#endif
  for (const char* tool : {"/usr/bin/pdftotext", "/usr/bin/pdfinfo"})
    if (access(tool, X_OK) != 0) GTEST_SKIP() << "no " << tool << " (poppler-utils)";
  fixture::StorageScope storage;
  fixture::TempDbPath db;
  fixture::Recipe recipe;
  recipe.fields = {{"Name", 1}, {"Amount", 2}};
  recipe.layout = fixture::LayoutFill::Items;
  recipe.items = {{.line = 1, .column = 1, .text = "Name:"},
                  {.line = 1, .column = 8, .field = "Name", .width = 20},
                  {.line = 1, .column = 30, .field = "Amount", .width = 10}};
  for (int i = 1; i <= 15; ++i)
    recipe.records.push_back({{"Name", "Person " + std::to_string(i)}, {"Amount", std::to_string(i * 7)}});
  recipe.leaveOpen = true;
  fixture::Built built = fixture::Build(db, recipe);
  LayoutRef lay{kDbHandle, built.layout};
  std::string stem = "rp" + std::to_string(getpid() % 100000);
  WritePrintOption(kDbHandle, lay.id, printopt::kModel, std::string(1, char(kOtherPrinter)));
  WritePrintOption(kDbHandle, lay.id, printopt::kPaperLength, "24");
  ReportSet set{kDbHandle, kp::Top(kp::kRecords), {}, false};
  ReportHost host;
  for (const char* ext : {".prn", ".pdf"}) {
    unlink((stem + ext).c_str());
    WritePrintOption(kDbHandle, lay.id, printopt::kDestination, stem + ext);
    EXPECT_EQ(PrintReport(PrintAction::Print, lay, set, host), PrintOutcome::Completed) << ext;
  }
  hbClose(kDbHandle);
  std::string prn = ReadAll(stem + ".prn");
  int status = 0;
  std::string info = Command("/usr/bin/pdfinfo " + stem + ".pdf", &status);
  EXPECT_EQ(status, 0) << info;
  EXPECT_NE(info.find("Pages:           2\n"), std::string::npos) << info;
  // 24 lines at 6 to the inch: 4 inches high, 8.5 wide.
  EXPECT_NE(info.find("Page size:       612 x 288 pts"), std::string::npos) << info;
  // Columns of 7.2 points: 10 characters to the inch.
  std::string text = Command("/usr/bin/pdftotext -layout -fixed 7.2 " + stem + ".pdf -", &status);
  EXPECT_EQ(status, 0) << text;
  auto want = Pages(prn, 24), got = Pages(text, 24);
  ASSERT_EQ(want.size(), 2u) << prn;
  EXPECT_EQ(got, want) << "pdftotext:\n" << text << "\nprinted file:\n" << prn;
  if (!HasFailure()) {
    unlink((stem + ".prn").c_str());
    unlink((stem + ".pdf").c_str());
  }
}

}  // namespace
