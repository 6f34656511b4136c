// Sort group tallies gathered during the Body walk.
#include "output/reporttally.h"

#include "values/num.h"

// Keeps running counts and sums for the groups a sorted walk is in. Setup sizes the tables, Start
// empties the tallies of the groups that begin, Add feeds one text to all levels through
// AddToTally, and Whole hands a tally out only if its group was seen from its start. Text that is
// not a number counts as present but leaves the sum alone.
void AddToTally(std::string_view text, SummaryTally& t) {
  if (text.empty()) return;
  ++t.present;
  std::string n = NormalizeNumber(text);
  double v = 0;
  if (n.empty() || !TextToReal(n, v)) return;
  t.sum += v;
  ++t.numbers;
}

void GroupTallies::Setup(int levels, size_t fields) {
  levels_ = levels > 0 ? levels : 0;
  fields_ = fields;
  t_.assign(static_cast<size_t>(levels_) * fields_, SummaryTally{});
  whole_.assign(static_cast<size_t>(levels_), true);
}

void GroupTallies::Start(int fromLevel) {
  if (fromLevel < 1) fromLevel = 1;
  for (int l = fromLevel; l <= levels_; ++l) {
    whole_[static_cast<size_t>(l - 1)] = true;
    // With 3 fields, level 2 and field 1 land on index (2 - 1) * 3 + 1 = 4.
    for (size_t f = 0; f < fields_; ++f) t_[static_cast<size_t>(l - 1) * fields_ + f] = SummaryTally{};
  }
}

void GroupTallies::Partial() { whole_.assign(static_cast<size_t>(levels_), false); }

void GroupTallies::Add(size_t field, std::string_view text) {
  if (field >= fields_ || text.empty() || levels_ == 0) return;
  // The text is read once; every level takes the same step.
  SummaryTally one;
  AddToTally(text, one);
  for (int l = 1; l <= levels_; ++l) {
    SummaryTally& t = t_[static_cast<size_t>(l - 1) * fields_ + field];
    t.present += one.present;
    t.numbers += one.numbers;
    if (one.numbers) t.sum += one.sum;
  }
}

bool GroupTallies::Whole(int level, size_t field, SummaryTally& tally) const {
  if (level < 1 || level > levels_ || field >= fields_ || !whole_[static_cast<size_t>(level - 1)])
    return false;
  tally = t_[static_cast<size_t>(level - 1) * fields_ + field];
  return true;
}
