// The system side of file names: the path a name becomes for the system's calls.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/system_files.h"
#include "test_support.h"

namespace vornel::test {
namespace {

namespace fs = std::filesystem;

struct SystemPathCase {
  std::string name;
  std::wstring windowsPath;  // what Windows's calls are given; POSIX's are given the name
};

// A name whose full path is longer than MAX_PATH - 12 (248) characters reaches Windows's calls
// made full, with "/", "." and ".." resolved, under the prefix that lifts their limit; any other
// is given as it stands, and POSIX systems take every name as it stands.
TEST(SystemPathTest, ALongFullPathTakesTheLongPathPrefix) {
  const std::string folder(240, 'f');
  const std::wstring wideFolder(folder.begin(), folder.end());
  const std::wstring here = fs::current_path().wstring();
  const std::vector<SystemPathCase> cases = {
      {"cn.asc", L"cn.asc"},
      {"C:/short/../cn.asc", L"C:/short/../cn.asc"},
      {"C:\\" + folder + "\\.vornel-1234-1.tmp",
       L"\\\\?\\C:\\" + wideFolder + L"\\.vornel-1234-1.tmp"},
      {"C:/" + folder + "/x/./../cn.asc", L"\\\\?\\C:\\" + wideFolder + L"\\cn.asc"},
      {folder + "/cn.asc", L"\\\\?\\" + here + L"\\" + wideFolder + L"\\cn.asc"},
      {"\\\\?\\C:\\" + folder + "\\cn.asc", L"\\\\?\\C:\\" + wideFolder + L"\\cn.asc"},
      {"\\\\?\\C:\\x\\..\\cn.asc", L"\\\\?\\C:\\x\\..\\cn.asc"},
      {"\\\\server\\share\\" + folder + "\\cn.asc",
       L"\\\\?\\UNC\\server\\share\\" + wideFolder + L"\\cn.asc"},
      {"//server/share/" + folder + "/../cn.asc", L"\\\\?\\UNC\\server\\share\\cn.asc"},
      {"\\\\server\\share\\cn.asc", L"\\\\server\\share\\cn.asc"},
  };
  for (const SystemPathCase& c : cases) {
    const fs::path path = platform::systemPath(c.name);
    if (kBuiltForWindows)
      EXPECT_EQ(path.wstring(), c.windowsPath) << c.name;
    else
      EXPECT_EQ(path.string(), c.name);
  }
}

}  // namespace
}  // namespace vornel::test
