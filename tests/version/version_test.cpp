// Each program prints its name and the project's version for --version, on stdout
// alone, and exits 0; its --help names the option.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <sys/wait.h>

#include "duelrun_version.h"

namespace {

// Each program's name and path; the window only where it is built.
std::vector<std::pair<std::string, std::string>> programs() {
  std::vector<std::pair<std::string, std::string>> out = {{"duelrun-sim", DUELRUN_SIM}, {"duelrun-server", DUELRUN_SERVER}};
#ifdef DUELRUN_WINDOW
  out.emplace_back("duelrun", DUELRUN_WINDOW);
#endif
  return out;
}

struct Result {
  int status = -1;
  std::string out;
};

// stdout of `command`; stderr goes nowhere, so a stray log line on stdout shows.
Result run(const std::string& command) {
  Result r;
  FILE* pipe = popen((command + " 2> /dev/null").c_str(), "r");
  if (!pipe) return r;
  char buffer[512];
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) r.out.append(buffer, n);
  const int status = pclose(pipe);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

TEST(Version, EveryProgramPrintsItsNameAndTheProjectVersion) {
  const auto all = programs();
  ASSERT_GE(all.size(), 2u);
  for (const auto& [name, path] : all) {
    SCOPED_TRACE(name);
    const Result version = run(path + " --version");
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, name + " " + DUELRUN_VERSION + "\n");
    const Result help = run(path + " --help");
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("--version"), std::string::npos) << help.out;
  }
}

TEST(Version, IsMajorMinorPatch) {
  int major = -1, minor = -1, patch = -1;
  char rest = 0;
  EXPECT_EQ(std::sscanf(DUELRUN_VERSION, "%d.%d.%d%c", &major, &minor, &patch, &rest), 3) << DUELRUN_VERSION;
}

}  // namespace
