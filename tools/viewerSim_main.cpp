// zvrcsim: a stand-in for the remote-control viewer `zvrc`. It speaks the viewer's pipe
// protocol with the console (zvc/control/zvrcMessages.h) and no network at all.
//
//   zvrcsim --events FILE [--password-file FILE] [--reject N] [--say TEXT]...
//           [--say-after-accept TEXT]... [--flood N] [--no-request] [--exit-after-accept]
//           [--ignore-end] -w WINDOW ADDRESS
//
// At start it writes its --say lines to the console, then --flood N hostile text
// messages (255 bytes each of zeros, control bytes and broken UTF-8, with unknown
// message types between them), then asks for the password (unless --no-request). Each
// answer is an attempt: the first N attempts (--reject, counted over every run that
// shares the events file) are rejected; the others are accepted when they carry the
// digest of the password in --password-file (its first line), or any well-formed digest
// without that file. After an acceptance come the --say-after-accept lines; then it
// stays until the console sends the single 0 byte or closes the pipe, unless
// --exit-after-accept. --ignore-end makes it deaf to the 0 byte, the end of its input
// and SIGTERM (a viewer that hangs).
//
// FILE of --events gets one line per event, appended: "start pid=P window=W address=A
// descriptors=N argv=…" (N: open descriptors besides 0, 1 and 2), "attempt K right",
// "attempt K wrong" or "attempt K malformed", "flooded" (the last hostile message
// went out), "accepted", "rejected", "end" (the 0
// byte), "eof", "unexpected B". The digest itself is never written anywhere.
#include "common/aes_encrypt.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using namespace zv;

namespace {

struct options {
  std::string events;
  std::string passwordFile;
  int reject = 0;
  std::vector<std::string> say;
  std::vector<std::string> sayAfterAccept;
  long flood = 0;
  bool request = true;
  bool exitAfterAccept = false;
  bool ignoreEnd = false;
  std::string window;
  std::string address;
};

options opts;

void record(const std::string& line) {
  int fd = ::open(opts.events.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return;
  std::string text = line + "\n";
  (void)!::write(fd, text.data(), text.size());
  ::close(fd);
}

int previousAttempts() {
  std::ifstream in(opts.events);
  std::string line;
  int count = 0;
  while (std::getline(in, line))
    if (line.rfind("attempt ", 0) == 0) ++count;
  return count;
}

// A whole non-negative decimal number, or -1.
long wholeNumber(const char* text) {
  long value = -1;
  const char* end = text + std::strlen(text);
  auto [at, error] = std::from_chars(text, end, value);
  return error == std::errc() && at == end && value >= 0 ? value : -1;
}

int openDescriptors() {
  int count = 0;
  DIR* dir = ::opendir("/proc/self/fd");
  if (!dir) return -1;
  const int own = ::dirfd(dir);
  while (dirent* entry = ::readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    const long fd = wholeNumber(entry->d_name);
    if (fd > 2 && fd != own) ++count;
  }
  ::closedir(dir);
  return count;
}

bool writeAll(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
    if (n <= 0) return false;
    bytes.remove_prefix(std::size_t(n));
  }
  return true;
}

void say(const std::string& text) {
  std::string message = "\x01";
  message.push_back(char(std::min<std::size_t>(text.size(), 255)));
  message.append(text, 0, 255);
  writeAll(message);
}

void flood(long count) {
  std::string line(255, '\0');
  for (std::size_t i = 0; i < line.size(); ++i) {
    static const char pieces[] = {'A', '\xc3', '\x1b', '\xff', '\n', '\x80', '\x01', '\0'};
    line[i] = pieces[i % sizeof pieces];
  }
  for (long k = 0; k < count; ++k) {
    std::string message = "\x01\xff" + line;
    message.push_back(char(5 + k % 250));  // an unknown message type
    if (!writeAll(message)) return;
  }
}

bool readByte(unsigned char& byte) {
  while (true) {
    ssize_t n = ::read(STDIN_FILENO, &byte, 1);
    if (n == 1) return true;
    if (n < 0 && errno == EINTR) continue;
    return false;
  }
}

std::string expectedDigest() {
  if (opts.passwordFile.empty()) return {};
  std::ifstream in(opts.passwordFile);
  std::string password;
  std::getline(in, password);
  return std::string(passwordDigest(password).view());
}

// Reads one answer after '*': 32 digest characters and a 0 byte.
std::string judge(const std::string& expected) {
  std::string answer;
  unsigned char byte = 0;
  for (int i = 0; i < 33; ++i) {
    if (!readByte(byte)) return "malformed";
    answer.push_back(char(byte));
  }
  if (answer.back() != '\0' || !digestFromText(std::string_view(answer).substr(0, 32)))
    return "malformed";
  answer.pop_back();
  return expected.empty() || answer == expected ? "right" : "wrong";
}

// Serves the console's input until the session is over.
int serve() {
  const std::string expected = expectedDigest();
  int attempt = previousAttempts();
  unsigned char byte = 0;
  while (true) {
    if (!readByte(byte)) {
      record("eof");
      if (!opts.ignoreEnd) return 0;
      while (true) ::pause();
    }
    if (byte == 0) {
      record("end");
      if (!opts.ignoreEnd) return 0;
      continue;
    }
    if (byte != '*') {
      record("unexpected " + std::to_string(int(byte)));
      continue;
    }
    ++attempt;
    const std::string verdict = judge(expected);
    record("attempt " + std::to_string(attempt) + " " + verdict);
    if (attempt > opts.reject && verdict == "right") {
      record("accepted");
      writeAll("\x03");
      for (const std::string& text : opts.sayAfterAccept) say(text);
      if (opts.exitAfterAccept) return 0;
    } else {
      record("rejected");
      writeAll("\x04");
    }
  }
}

int usage() {
  std::fprintf(stderr,
               "usage: zvrcsim --events FILE [--password-file FILE] [--reject N] [--say TEXT]... "
               "[--say-after-accept TEXT]... [--flood N] [--no-request] [--exit-after-accept] "
               "[--ignore-end] -w WINDOW ADDRESS\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::ostringstream command;
  for (int i = 0; i < argc; ++i) command << (i ? " " : "") << argv[i];
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    const char* v = nullptr;
    if (arg == "--no-request") {
      opts.request = false;
    } else if (arg == "--exit-after-accept") {
      opts.exitAfterAccept = true;
    } else if (arg == "--ignore-end") {
      opts.ignoreEnd = true;
    } else if (!(v = value())) {
      return usage();
    } else if (arg == "--events") {
      opts.events = v;
    } else if (arg == "--password-file") {
      opts.passwordFile = v;
    } else if (arg == "--reject") {
      opts.reject = int(wholeNumber(v));
      if (opts.reject < 0) return usage();
    } else if (arg == "--say") {
      opts.say.push_back(v);
    } else if (arg == "--say-after-accept") {
      opts.sayAfterAccept.push_back(v);
    } else if (arg == "--flood") {
      opts.flood = wholeNumber(v);
      if (opts.flood < 0) return usage();
    } else if (arg == "-w") {
      opts.window = v;
      if (i + 1 >= argc) return usage();
      opts.address = argv[++i];
    } else {
      std::fprintf(stderr, "zvrcsim: unknown option %s\n", arg.c_str());
      return usage();
    }
  }
  if (opts.events.empty() || opts.address.empty()) return usage();
  if (opts.ignoreEnd) ::signal(SIGTERM, SIG_IGN);
  ::signal(SIGPIPE, SIG_IGN);
  record("start pid=" + std::to_string(::getpid()) + " window=" + opts.window +
         " address=" + opts.address + " descriptors=" + std::to_string(openDescriptors()) +
         " argv=" + command.str());
  for (const std::string& text : opts.say) say(text);
  if (opts.flood > 0) {
    flood(opts.flood);
    record("flooded");
  }
  if (opts.request && !writeAll("\x02")) return 1;
  return serve();
}
