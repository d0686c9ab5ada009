#include "platform/sharedLibrary.h"

#include "testsupport/testSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

namespace zv {
namespace {

// Whether the file is mapped into this process, as /proc/self/maps lists it.
bool mapped(const std::string& path) {
  return test::readFile("/proc/self/maps").find(path) != std::string::npos;
}

// Exports are found by name and only those the library has; a handle that goes unloads
// its library unless it was kept. Each load is of a private copy, so that no other
// test's load of the same file holds it.
TEST(SharedLibrary, FindsExportsAndUnloadsUnlessKept) {
  test::tempDir dir;
  const std::string withEx = dir / "withEx.so";
  const std::string plain = dir / "plain.so";
  std::filesystem::copy_file(ZV_FAKE_XRDPAPI_EX, withEx);
  std::filesystem::copy_file(ZV_FAKE_XRDPAPI_PLAIN, plain);

  {
    sharedLibrary library = sharedLibrary::load(withEx);
    ASSERT_TRUE(library.isLoaded());
    EXPECT_NE(library.symbol("WTSVirtualChannelOpenEx"), nullptr);
    EXPECT_NE(library.symbol("WTSVirtualChannelWrite"), nullptr);
    EXPECT_EQ(library.symbol("noSuchExport"), nullptr);
    EXPECT_TRUE(mapped(withEx));
    sharedLibrary moved = std::move(library);
    EXPECT_FALSE(library.isLoaded());
    EXPECT_EQ(library.symbol("WTSVirtualChannelWrite"), nullptr);
    EXPECT_TRUE(mapped(withEx));
  }
  EXPECT_FALSE(mapped(withEx));

  sharedLibrary kept = sharedLibrary::load(plain);
  ASSERT_TRUE(kept.isLoaded());
  EXPECT_EQ(kept.symbol("WTSVirtualChannelOpenEx"), nullptr);
  EXPECT_NE(kept.symbol("WTSVirtualChannelOpen"), nullptr);
  kept.keep();
  EXPECT_FALSE(kept.isLoaded());
  EXPECT_TRUE(mapped(plain));
}

// A failed load names its reason in the loader's words, with an error number that is
// never 0, also for a file that is no library (the loader sets no errno for it).
TEST(SharedLibrary, FailuresCarryTheLoadersReason) {
  test::tempDir dir;
  test::writeFile(dir / "garbage.so", "this is not a shared object\n");
  for (const std::string& path : {dir / "garbage.so", dir / "missing.so"}) {
    SCOPED_TRACE(path);
    libraryError failure;
    errno = 0;
    sharedLibrary library = sharedLibrary::load(path, &failure);
    EXPECT_FALSE(library.isLoaded());
    EXPECT_NE(failure.error, 0);
    EXPECT_EQ(errno, failure.error);
    EXPECT_NE(failure.reason.find(path), std::string::npos) << failure.reason;
  }
  EXPECT_FALSE(sharedLibrary::load(dir / "missing.so").isLoaded());  // no report wanted
}

}  // namespace
}  // namespace zv
