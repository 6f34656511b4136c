// Pieces the export tests share: an export of dir/t.db run in the test
// process, and the format byte of a field's items.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "exchange/exportjob.h"
#include "fixture/dbfixture.h"
#include "shell/run_binary.h"

namespace export_test {

// Sets the format byte of every item of the field on the current layout
// (t.db open as handle 1).
inline void SetFormat(const fixture::Built& b, const std::string& field, uint8_t format) {
  LayoutRef lay{kDbHandle, b.layout};
  std::vector<LayoutItem> items;
  ForEachItem(lay, [&](const LayoutItem& it) {
    if (it.IsField() && it.FieldId() == b.field.at(field)) items.push_back(it);
    return true;
  });
  for (LayoutItem it : items) {
    it.format = format;
    PutItem(lay, it);
  }
}

// Exports dir/t.db (all records, or the group recordSet) in the format to
// dir/name in this process, through the current layout.
inline ExportOutcome Export(const testutil::ScratchDir& dir, ExchangeFormat format,
                            const std::string& name, const std::string& recordSet = {}) {
  fixture::StorageScope storage;
  if (!fixture::Reopen(dir / "t.db")) {
    ADD_FAILURE() << "cannot open t.db";
    return {};
  }
  std::string layout = CurrentLayoutId(kDbHandle);
  WriteExportType(kDbHandle, layout, format);
  WriteExportDestination(kDbHandle, layout, dir / name);
  ReportHost host;
  std::string set = recordSet.empty() ? kp::Top(kp::kRecords) : recordSet;
  return RunExport(false, LayoutRef{kDbHandle, layout}, ReportSet{kDbHandle, set, "", false}, host);
}

}  // namespace export_test
