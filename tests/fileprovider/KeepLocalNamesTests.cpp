#include <gtest/gtest.h>

#include "fileprovider/KeepLocalNames.h"

namespace orvane::extension {
namespace {

TEST(KeepLocalNames, EditorScratchAndIgnoredNamesStayLocal) {
  struct Case {
    const char* name;
    bool keptLocal;
  };
  const Case cases[] = {
      // ignored by the sync anyway
      {".DS_Store", true},
      {"~$report.docx", true},
      {"draft.TMP", true},
      // editors and file managers
      {".goutputstream-ABC123", true},
      {".~lock.report.odt#", true},
      {".notes.txt.swp", true},
      {".notes.txt.swo", true},
      {"notes.txt~", true},
      {".#notes.txt", true},
      {".directory", true},
      {"4913", true},
      // the user's own files, even when they look close
      {"notes.txt", false},
      {".bashrc", false},
      {".~lock.report.odt", false},
      {"notes.swp", false},
      {".swp", false},
      {"directory", false},
      {"49130", false},
      {"~notes.txt", false},
      {"goutputstream-x", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(isKeepLocalName(c.name), c.keptLocal);
  }
}

}  // namespace
}  // namespace orvane::extension
