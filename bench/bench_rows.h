// The random rows of the record benchmarks (records_bench, check_bench,
// define_bench): one generator first draws a list of 5,000 words, then each
// field of each row in the order the benchmark asks for them, so that a seed
// gives the same rows, and so the same files, in every run and every build.
#pragma once
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "values/num.h"

namespace bench {

class RowDraw {
 public:
  explicit RowDraw(unsigned seed) : rng_(seed) {
    for (int i = 0; i < 5000; ++i) {
      std::string w(size_t(3 + Pick(7)), 'a');
      for (char& c : w) c = char('a' + Pick(26));
      words_.push_back(w);
    }
  }
  // 0 .. n-1.
  int Pick(int n) { return int(rng_() % unsigned(n)); }
  // first + Pick(spread) words of the list, one blank between them.
  std::string Text(int first, int spread) {
    std::string t;
    for (int i = 0, n = first + Pick(spread); i < n; ++i) t += (i ? " " : "") + words_[size_t(Pick(5000))];
    return t;
  }
  // An amount from -10000.00 to 89999.99 with two decimals; value gets it
  // as a number.
  std::string Amount(double& value) {
    long cents = long(rng_() % 10000000) - 1000000;
    value = double(cents) / 100;
    char buf[32];
    std::snprintf(buf, sizeof buf, "%s%ld.%02ld", cents < 0 ? "-" : "", std::labs(cents) / 100,
                  std::labs(cents) % 100);
    return buf;
  }
  // A date from 1950 to 2029.
  std::string Date() {
    int year = 1950 + Pick(80), month = 1 + Pick(12), day = 1 + Pick(DaysInMonth(year, month));
    return DateText(year, month, day);
  }
  // A time of day, its second drawn first: the order the benchmarks' files
  // have always been made in.
  std::string Time() {
    int second = Pick(60), minute = Pick(60), hour = Pick(24);
    return TimeText(hour, minute, second);
  }
  // 4 to 8 capital letters.
  std::string Code() {
    std::string c(size_t(4 + Pick(5)), 'A');
    for (char& ch : c) ch = char('A' + Pick(26));
    return c;
  }

 private:
  std::mt19937 rng_;
  std::vector<std::string> words_;
};

}  // namespace bench
