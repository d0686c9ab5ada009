#include "platform/fileHandle.h"

#include "testsupport/testSupport.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace zv {
namespace {

using test::tempDir;
using test::writeFile;

std::string readAll(fileHandle& file) {
  std::string bytes;
  char chunk[3];  // small, so that a read that stops early shows
  for (long n; (n = file.read(chunk, sizeof chunk)) > 0;) bytes.append(chunk, std::size_t(n));
  return bytes;
}

bool closeOnExec(const fileHandle& file) {
  return (::fcntl(file.fd(), F_GETFD) & FD_CLOEXEC) != 0;
}

// Writing creates (mode under the umask) or empties the file, appending keeps it;
// reading at an offset leaves the position where it was; every descriptor is
// close-on-exec.
TEST(FileHandle, WritesReadsAndAppends) {
  tempDir dir;
  const std::string path = dir / "data.txt";
  const mode_t mask = ::umask(022);
  {
    fileHandle out = openForWriting(path, false, 0666);
    ASSERT_TRUE(out.isOpen());
    EXPECT_TRUE(closeOnExec(out));
    EXPECT_TRUE(out.writeAll("first line\n", 11));
    EXPECT_TRUE(out.close());
    EXPECT_FALSE(out.isOpen());
  }
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0644u);
  ::umask(mask);

  fileHandle append = openForWriting(path, true);
  ASSERT_TRUE(append.writeAll("second\n", 7));
  append.close();

  fileHandle in = openForReading(path);
  ASSERT_TRUE(in.isOpen());
  EXPECT_TRUE(closeOnExec(in));
  char two[2];
  ASSERT_EQ(in.read(two, 2), 2);
  char word[6];
  ASSERT_EQ(in.readAt(word, sizeof word, 11), 6);
  EXPECT_EQ(std::string(word, 6), "second");
  EXPECT_EQ(in.readAt(word, sizeof word, 100), 0);
  EXPECT_EQ(readAll(in), "rst line\nsecond\n");  // the position was not moved

  fileHandle truncating = openForWriting(path, false);
  ASSERT_TRUE(truncating.writeAll("x", 1));
  truncating.close();
  fileHandle again = openForReading(path);
  EXPECT_EQ(readAll(again), "x");

  errno = 0;
  EXPECT_FALSE(openForReading(dir / "missing").isOpen());
  EXPECT_EQ(errno, ENOENT);
  EXPECT_FALSE(openForWriting(dir / "no/such/dir", false).isOpen());
  EXPECT_EQ(errno, ENOENT);
}

// A handle closes what it owns exactly once: on destruction, on attach, on move
// assignment, never after release; errno survives the close. An empty handle fails
// with EBADF.
TEST(FileHandle, OwnsItsDescriptor) {
  tempDir dir;
  writeFile(dir / "f", "bytes");
  auto isOpen = [](int fd) { return ::fcntl(fd, F_GETFD) >= 0; };

  int first = -1;
  {
    fileHandle a = openForReading(dir / "f");
    first = a.fd();
    fileHandle b = std::move(a);
    EXPECT_FALSE(a.isOpen());
    EXPECT_EQ(b.fd(), first);
    errno = ENOSPC;
  }
  EXPECT_FALSE(isOpen(first));

  fileHandle kept = openForReading(dir / "f");
  fileHandle replaced = openForReading(dir / "f");
  const int keptFd = kept.fd();
  const int replacedFd = replaced.fd();
  replaced = std::move(kept);
  EXPECT_EQ(replaced.fd(), keptFd);
  EXPECT_FALSE(isOpen(replacedFd));
  replaced.attach(::open((dir / "f").c_str(), O_RDONLY | O_CLOEXEC));
  EXPECT_FALSE(isOpen(keptFd));

  const int released = replaced.release();
  EXPECT_FALSE(replaced.isOpen());
  EXPECT_TRUE(isOpen(released));
  ::close(released);

  {
    fileHandle quiet = openForReading(dir / "f");
    errno = ENOSPC;
  }
  EXPECT_EQ(errno, ENOSPC);

  fileHandle empty;
  char byte;
  EXPECT_EQ(empty.read(&byte, 1), -1);
  EXPECT_EQ(errno, EBADF);
  EXPECT_EQ(empty.readAt(&byte, 1, 0), -1);
  EXPECT_FALSE(empty.writeAll("x", 1));
  EXPECT_EQ(errno, EBADF);
  EXPECT_TRUE(empty.close());
}

// Only a regular file below the directory is opened: links anywhere below it, "." and
// "..", FIFOs (without hanging), directories and files over the limit are refused.
TEST(FileHandle, FileBeneathFollowsNoLink) {
  tempDir dir;
  writeFile(dir / "top/a/b/page.css", "body{}");
  writeFile(dir / "top/big.bin", std::string(100, 'x'));
  writeFile(dir / "secret.txt", "secret");
  ASSERT_EQ(::symlink((dir / "secret.txt").c_str(), (dir / "top/link.css").c_str()), 0);
  ASSERT_EQ(::symlink((dir / "top/a").c_str(), (dir / "top/alias").c_str()), 0);
  ASSERT_EQ(::mkfifo((dir / "top/pipe.css").c_str(), 0644), 0);

  fileHandle page = openFileBeneath(dir / "top/", "a/b/page.css", 100);
  ASSERT_TRUE(page.isOpen());
  char bytes[16];
  EXPECT_EQ(std::string(bytes, std::size_t(page.read(bytes, sizeof bytes))), "body{}");
  EXPECT_TRUE(openFileBeneath(dir / "top/", "big.bin", 100).isOpen());

  struct refusal {
    const char* relative;
    int error;
  };
  const refusal refusals[] = {
      {"link.css", ELOOP},       {"alias/b/page.css", ENOTDIR},
      {"../secret.txt", EINVAL}, {"a/./b/page.css", EINVAL},
      {"a//b/page.css", EINVAL}, {"", EINVAL},
      {"pipe.css", EINVAL},      {"a/b", EINVAL},
      {"big.bin", EFBIG},        {"a/missing.css", ENOENT},
  };
  for (const refusal& r : refusals) {
    SCOPED_TRACE(r.relative);
    errno = 0;
    fileHandle file =
        openFileBeneath(dir / "top/", r.relative, std::string(r.relative) == "big.bin" ? 99 : 100);
    EXPECT_FALSE(file.isOpen());
    EXPECT_EQ(errno, r.error);
  }
  EXPECT_FALSE(openFileBeneath(dir / "none/", "page.css", 100).isOpen());
}

}  // namespace
}  // namespace zv
