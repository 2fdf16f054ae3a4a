// Every error report of the programs names the file and the line of the
// handler that prints it (db/error_report.h): those are console bytes, and
// this table pins them. A change that moves a reporting handler, or adds or
// removes a line above one in its file, fails here; the table and the list
// in doc/layout.md are then brought up to date with it, on purpose.
#include "db/error_report.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

struct Site {
  const char *file; // below the source directory
  int line;
  const char *kind; // what the report's first line names
};

const std::vector<Site> &report_sites() {
  static const Site sites[] = {
      {"common/app/startup.cpp", 14, "SQLException"},
      {"common/app/startup.cpp", 16, "runtime_error"},
      {"common/db/batch.cpp", 212, "SQLException"},
      {"common/db/batch.cpp", 214, "runtime_error"},
      {"common/db/session.cpp", 162, "SQLException"},
      {"common/db/session.cpp", 164, "runtime_error"},
      {"productgrid/hw.cpp", 198, "SQLException"},
      {"productgrid/hw.cpp", 200, "runtime_error"},
      {"productgrid/hw.cpp", 229, "SQLException"},
      {"productgrid/hw.cpp", 231, "runtime_error"},
      {"productgrid/hw.cpp", 261, "SQLException"},
      {"productgrid/hw.cpp", 266, "runtime_error"},
      {"productgrid/save.cpp", 830, "SQLException"},
      {"querygrid/hw.cpp", 113, "SQLException"},
      {"querygrid/hw.cpp", 115, "runtime_error"},
      {"querygrid/hw.cpp", 150, "SQLException"},
      {"querygrid/hw.cpp", 152, "runtime_error"},
      {"querygrid/save.cpp", 895, "SQLException"},
      {"querygrid/save.cpp", 898, "runtime_error"},
      {"querygrid/save.cpp", 933, "SQLException"},
      {"shoplist/hw.cpp", 134, "SQLException"},
      {"shoplist/hw.cpp", 136, "runtime_error"},
      {"shoplist/hw.cpp", 161, "SQLException"},
      {"shoplist/hw.cpp", 163, "runtime_error"},
      {"shoplist/hw.cpp", 190, "SQLException"},
      {"shoplist/hw.cpp", 194, "runtime_error"},
      {"shoplist/live.cpp", 222, "SQLException"},
      {"shoplist/live.cpp", 227, "runtime_error"},
      {"shoplist/live.cpp", 377, "SQLException"},
      {"shoplist/live.cpp", 388, "runtime_error"},
  };
  static const std::vector<Site> all(std::begin(sites), std::end(sites));
  return all;
}

std::vector<std::string> source_lines(const std::string &file) {
  std::ifstream in(std::string(GRIDORA_SOURCE_DIR) + "/" + file);
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);)
    lines.push_back(l);
  return lines;
}

// The report macro on `text`: "SQLException", "runtime_error" or "".
std::string report_on(const std::string &text) {
  if (text.find("#define") != std::string::npos)
    return "";
  if (text.find("REPORT_SQL_EXCEPTION(") != std::string::npos)
    return "SQLException";
  if (text.find("REPORT_RUNTIME_ERROR(") != std::string::npos)
    return "runtime_error";
  return "";
}

TEST(PureReportSites, EveryReportIsWhereTheTableSays) {
  for (const Site &s : report_sites()) {
    std::vector<std::string> lines = source_lines(s.file);
    ASSERT_FALSE(lines.empty()) << s.file;
    char name[256];
    report_file_name(s.file, name, sizeof name);
    std::string was = std::string("\"# ERR: ") + s.kind + " in " + name +
                      "((function n/a)) on line " + std::to_string(s.line) + "\"";
    EXPECT_TRUE(s.line <= (int)lines.size() && report_on(lines[s.line - 1]) == s.kind)
        << "the report of " << s.file << " line " << s.line << " (" << was
        << ") moved: its console line changes; bring the table here and doc/layout.md up to date";
  }
}

// No report is printed from anywhere else: a new one gets its line here.
TEST(PureReportSites, EveryReportOfTheSourcesIsInTheTable) {
  std::map<std::string, int> listed, found;
  for (const Site &s : report_sites())
    listed[std::string(s.file) + ":" + std::to_string(s.line)]++;
  const std::filesystem::path top(GRIDORA_SOURCE_DIR);
  for (const char *dir : {"common", "querygrid", "productgrid", "shoplist"})
    for (const auto &entry : std::filesystem::recursive_directory_iterator(top / dir)) {
      const std::string ext = entry.path().extension().string();
      if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".h"))
        continue;
      const std::string file = std::filesystem::relative(entry.path(), top).string();
      std::vector<std::string> lines = source_lines(file);
      for (size_t i = 0; i < lines.size(); i++)
        if (!report_on(lines[i]).empty())
          found[file + ":" + std::to_string(i + 1)]++;
    }
  EXPECT_EQ(found, listed);
}

} // namespace
