#include "platform/virtualChannel.h"

#include "testsupport/testSupport.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <optional>

namespace zv {
namespace {

using bytes = std::vector<uint8_t>;

bytes of(std::string_view text) {
  return bytes(text.begin(), text.end());
}

// A listening SOCK_SEQPACKET socket, the serving side of the channel.
struct listener {
  explicit listener(const std::string& address) {
    sockaddr_un where;
    const socklen_t length = channelSocketAddress(address, where);
    fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    EXPECT_GT(length, 0u);
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&where), length), 0) << address;
    EXPECT_EQ(::listen(fd, 4), 0);
  }
  ~listener() { ::close(fd); }
  std::unique_ptr<virtualChannel> accept() const {
    const int peer = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
    EXPECT_GE(peer, 0);
    return socketChannelFrom(peer);
  }
  int fd = -1;
};

// Sets or clears an environment variable for one scope.
class scopedEnv {
 public:
  scopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value)
      ::setenv(name, value, 1);
    else
      ::unsetenv(name);
  }
  ~scopedEnv() {
    if (old_)
      ::setenv(name_, old_->c_str(), 1);
    else
      ::unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

std::string abstractName() {
  return "@zvtest/vchannel/" + std::to_string(::getpid());
}

// Messages keep their boundaries both ways on a path and on an abstract name, whatever
// their size up to the limit; a longer one and a closed peer fail the read.
TEST(VirtualChannel, SocketCarriesWholeMessages) {
  test::tempDir dir;
  test::logCapture log;
  for (const std::string& address : {dir / "channel", abstractName()}) {
    listener server(address);
    std::unique_ptr<virtualChannel> console = openSocketChannel(address);
    ASSERT_TRUE(console) << address;
    std::unique_ptr<virtualChannel> terminal = server.accept();

    const bytes messages[] = {{0x09, 0, 0, 0}, {0}, bytes(maxChannelMessage, 'x'), of("abc")};
    for (const bytes& m : messages) ASSERT_TRUE(terminal->write(m));
    ASSERT_TRUE(console->write(bytes{0xBE}));
    bytes got;
    for (const bytes& m : messages) {
      ASSERT_EQ(console->read(got, 1000), channelRead::message) << address;
      EXPECT_EQ(got, m);
    }
    ASSERT_EQ(terminal->read(got, 1000), channelRead::message);
    EXPECT_EQ(got, bytes{0xBE});

    ASSERT_TRUE(terminal->write(bytes(maxChannelMessage + 1, 'y')));
    EXPECT_EQ(console->read(got, 1000), channelRead::failed);
    EXPECT_TRUE(got.empty());
    EXPECT_TRUE(log.contains("Virtual channel message of 65537 bytes refused"));

    terminal->close();
    EXPECT_EQ(console->read(got, 1000), channelRead::failed);
    EXPECT_FALSE(console->write(bytes{1}));
    console->close();
    EXPECT_EQ(console->read(got, 10), channelRead::failed);
  }
}

// A read waits as long as it is told and no longer.
TEST(VirtualChannel, ReadWaitsAsLongAsTold) {
  const std::string address = abstractName() + "/wait";
  listener server(address);
  std::unique_ptr<virtualChannel> console = openSocketChannel(address);
  ASSERT_TRUE(console);
  std::unique_ptr<virtualChannel> terminal = server.accept();
  bytes got;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(console->read(got, 150), channelRead::timeout);
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, std::chrono::milliseconds(140));
  EXPECT_LT(waited, std::chrono::milliseconds(1500));
}

// Which channel the session has: the variable's socket first, xrdp only inside an xrdp
// session, nothing on a plain host, and quietly nothing where nobody serves the name.
TEST(VirtualChannel, OpensTheSessionsChannel) {
  test::logCapture log;
  const std::string address = abstractName() + "/session";
  listener server(address);
  {
    scopedEnv channel(virtualChannelVariable, address.c_str());
    scopedEnv xrdp("XRDP_SESSION", "1");
    EXPECT_TRUE(openVirtualChannel());
  }
  {
    scopedEnv channel(virtualChannelVariable, nullptr);
    scopedEnv xrdp("XRDP_SESSION", nullptr);
    EXPECT_FALSE(openVirtualChannel());
  }
  {
    scopedEnv channel(virtualChannelVariable, "@zvtest/vchannel/nobody");
    EXPECT_FALSE(openVirtualChannel());
  }
  EXPECT_EQ(log.text(), "");
}

// Socket names: a path or '@' and an abstract name, neither empty nor too long.
TEST(VirtualChannel, SocketAddresses) {
  sockaddr_un where;
  const std::string longest(sizeof where.sun_path - 1, 'a');
  struct {
    std::string address;
    bool valid;
  } cases[] = {
      {"/tmp/channel", true},
      {"@zelvar/vc", true},
      {"", false},
      {"@", false},
      {longest, true},
      {longest + "a", false},
      {"@" + longest, true},
      {"@" + longest + "a", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(channelSocketAddress(c.address, where) != 0, c.valid) << c.address;
    EXPECT_FALSE(c.valid && c.address.starts_with('@') && where.sun_path[0] != 0);
  }
}

// The control functions of the stand-in library.
struct fakeLibrary {
  explicit fakeLibrary(const char* path) : handle(::dlopen(path, RTLD_NOW | RTLD_LOCAL)) {
    EXPECT_TRUE(handle) << ::dlerror();
    reset();
  }
  template <class F>
  F* fn(const char* name) const {
    return reinterpret_cast<F*>(::dlsym(handle, name));
  }
  void reset() const { fn<void()>("fake_reset")(); }
  void push(const bytes& b) const {
    fn<void(const uint8_t*, unsigned)>("fake_push_read")(b.data(), unsigned(b.size()));
  }
  std::string openedName() const { return fn<const char*()>("fake_opened_name")(); }
  unsigned openedFlags() const { return fn<unsigned()>("fake_opened_flags")(); }
  bool openedPlain() const { return fn<int()>("fake_opened_plain")() != 0; }
  bool closed() const { return fn<int()>("fake_closed")() != 0; }
  unsigned lastBufferSize() const { return fn<unsigned()>("fake_last_buffer_size")(); }
  bytes written() const {
    unsigned n = 0;
    const uint8_t* w = fn<const uint8_t*(unsigned*)>("fake_written")(&n);
    return bytes(w, w + n);
  }
  void* handle;
};

// With the extended open the dynamic channel is opened and its header is taken off
// every read; a read too short to hold data behind the header is an internal error.
TEST(VirtualChannel, XrdpDynamicChannel) {
  test::logCapture log;
  fakeLibrary fake(ZV_FAKE_XRDPAPI_EX);
  std::unique_ptr<virtualChannel> channel = openXrdpChannel(ZV_FAKE_XRDPAPI_EX);
  ASSERT_TRUE(channel);
  EXPECT_EQ(fake.openedName(), "ZVDVC");
  EXPECT_EQ(fake.openedFlags(), 0x9u);
  EXPECT_FALSE(fake.openedPlain());

  ASSERT_TRUE(channel->write(bytes{0x09, 0, 0, 0}));
  EXPECT_EQ(fake.written(), (bytes{0x09, 0, 0, 0}));

  fake.push(
      of("HEADER..\x0A"
         "abc"));
  fake.push(of("HEADER.."));
  fake.push({});
  bytes got;
  ASSERT_EQ(channel->read(got, 100), channelRead::message);
  EXPECT_EQ(got, of("\x0A"
                    "abc"));
  EXPECT_EQ(fake.lastBufferSize(), dynamicHeaderSize + maxChannelMessage);
  EXPECT_FALSE(log.contains("INTERNAL ERROR"));
  EXPECT_EQ(channel->read(got, 100), channelRead::failed);
  EXPECT_TRUE(log.contains("INTERNAL ERROR"));
  EXPECT_EQ(channel->read(got, 100), channelRead::timeout);
  EXPECT_EQ(channel->read(got, 100), channelRead::failed);  // nothing more: broken
  channel.reset();
  EXPECT_TRUE(fake.closed());
}

// Without it the static channel is opened and reads (at most 1600 bytes) are taken
// as they are.
TEST(VirtualChannel, XrdpStaticChannel) {
  fakeLibrary fake(ZV_FAKE_XRDPAPI_PLAIN);
  std::unique_ptr<virtualChannel> channel = openXrdpChannel(ZV_FAKE_XRDPAPI_PLAIN);
  ASSERT_TRUE(channel);
  EXPECT_EQ(fake.openedName(), "ZVVC");
  EXPECT_TRUE(fake.openedPlain());
  fake.push(of("\x0B"));
  fake.push(bytes(2000, 'z'));
  bytes got;
  ASSERT_EQ(channel->read(got, 100), channelRead::message);
  EXPECT_EQ(got, of("\x0B"));
  EXPECT_EQ(fake.lastBufferSize(), staticReadLimit);
  ASSERT_EQ(channel->read(got, 100), channelRead::message);
  EXPECT_EQ(got, bytes(staticReadLimit, 'z'));
  channel->close();
  EXPECT_TRUE(fake.closed());
  EXPECT_EQ(channel->read(got, 100), channelRead::failed);
}

}  // namespace
}  // namespace zv
