/* A stand-in for xrdp's channel library, for the tests of the xrdp back end. Built
 * twice: with FAKE_OPEN_EX it offers the extended open function (the dynamic channel),
 * without it only the plain one (the static channel). The test scripts the reads and
 * looks at what was opened and written through the fake_* functions. */
#include <string.h>

#define FAKE_READS 16
#define FAKE_SIZE 70000

static char openedName[64];
static unsigned openedFlags;
static int openedPlain;
static int handleValue = 1;
static int closed;
static unsigned char reads[FAKE_READS][FAKE_SIZE];
static unsigned readLengths[FAKE_READS];
static int readCount, readNext;
static unsigned lastBufferSize;
static unsigned char written[FAKE_SIZE];
static unsigned writtenLength;

void fake_reset(void) {
  openedName[0] = 0;
  openedFlags = 0;
  openedPlain = 0;
  closed = 0;
  readCount = readNext = 0;
  lastBufferSize = 0;
  writtenLength = 0;
}

/* Queues one read result; a length of 0 is a read that timed out. */
void fake_push_read(const unsigned char* bytes, unsigned length) {
  if (readCount == FAKE_READS || length > FAKE_SIZE) return;
  if (length > 0) memcpy(reads[readCount], bytes, length);
  readLengths[readCount++] = length;
}

const char* fake_opened_name(void) { return openedName; }
unsigned fake_opened_flags(void) { return openedFlags; }
int fake_opened_plain(void) { return openedPlain; }
int fake_closed(void) { return closed; }
unsigned fake_last_buffer_size(void) { return lastBufferSize; }
const unsigned char* fake_written(unsigned* length) {
  *length = writtenLength;
  return written;
}

void* WTSVirtualChannelOpen(void* server, unsigned int session, const char* name) {
  (void)server;
  (void)session;
  strncpy(openedName, name, sizeof openedName - 1);
  openedPlain = 1;
  return &handleValue;
}

#ifdef FAKE_OPEN_EX
void* WTSVirtualChannelOpenEx(unsigned int session, const char* name, unsigned int flags) {
  (void)session;
  strncpy(openedName, name, sizeof openedName - 1);
  openedFlags = flags;
  return &handleValue;
}
#endif

int WTSVirtualChannelWrite(void* channel, const char* buffer, unsigned int length,
                           unsigned int* done) {
  (void)channel;
  if (length > FAKE_SIZE) return 0;
  if (length > 0) memcpy(written, buffer, length);
  writtenLength = length;
  *done = length;
  return 1;
}

int WTSVirtualChannelRead(void* channel, unsigned int timeout, char* buffer, unsigned int size,
                          unsigned int* got) {
  (void)channel;
  (void)timeout;
  lastBufferSize = size;
  *got = 0;
  if (readNext == readCount) return 0; /* nothing scripted: the channel broke */
  unsigned length = readLengths[readNext];
  if (length > size) length = size;
  if (length > 0) memcpy(buffer, reads[readNext], length);
  ++readNext;
  *got = length;
  return 1;
}

int WTSVirtualChannelClose(void* channel) {
  (void)channel;
  closed = 1;
  return 1;
}
