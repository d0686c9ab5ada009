/*
 * Listens on a named pipe for the boot services' log messages and turns them into log records for
 * the user-interface thread. start runs run on its own thread. run binds the pipe, retrying while
 * the name is held, optionally announces itself to each boot service's mailslot, then accepts
 * connections with one reader thread each. Each reader applies its own logConnectionRules to every
 * message. Records go to the post hook through a byte budget, MAC notices go to terminalChanged,
 * and the reader marks itself done so run reaps it. The destructor sets stop_, wakes the server,
 * shuts down connections and joins every thread.
 */
#include "zvc/logs/logListener.h"

#include "platform/diagnostics.h"
#include "platform/mailslot.h"

#include <algorithm>
#include <array>
#include <system_error>

namespace zv {
namespace {

constexpr const char* moduleName = "loglistener";

}  // namespace

bool announceToService(logSource service) {
  const bootService* known = bootServiceOf(service);
  // Nothing is written and false is returned when the service is unknown or has no mailslot. The
  // message is the single announceRequest character.
  if (!known || !mailslotExists(known->mailslot)) return false;
  return writeMailslot(known->mailslot, std::string(1, announceRequest));
}

// --- the rules of a connection -----------------------------------------------------------

logConnectionRules::outcome logConnectionRules::drop(int line,
                                                     std::optional<logSource> logOf) const {
  outcome result;
  result.what = outcome::action::drop;
  // An error line is built only when a log is known for it; otherwise the connection is dropped
  // silently. `line` is the caller's __LINE__.
  if (logOf) {
    const std::string text = formatText("ZVCENTER: Internal error in %s:%d.", moduleName, line);
    result.record = makeSourceRecord(*logOf, 0, text);
  }
  return result;
}

logConnectionRules::outcome logConnectionRules::take(std::span<const uint8_t> bytes,
                                                     std::size_t length) {
  const std::optional<uint16_t> code = pipeMessageSource(bytes);
  // Before the first line the connection has no log of its own; a bad message that
  // still names a source of lines has its error shown there, so the service sees why.
  std::optional<logSource> logOf = source_;
  if (!logOf && code && *code >= uint16_t(logSource::terminal) &&
      *code <= uint16_t(logSource::https))
    logOf = logSource(*code);
  // bytes.size() differs from length when a message was larger than the reader's buffer and was
  // clipped, so oversized messages are dropped.
  if (length < pipeMessageMin || length > pipeMessageMax || bytes.size() != length)
    return drop(__LINE__, logOf);

  if (*code == uint16_t(logSource::terminalChanged)) {
    // A terminal-changed message must be exactly terminalChangedSize, and its MAC is the six bytes
    // after the two-byte code. It does not set the connection's source.
    if (length != terminalChangedSize) return drop(__LINE__, source_);
    outcome result;
    std::copy_n(bytes.begin() + 2, 6, result.mac.bytes.begin());
    // 00.., 44.. and FF.. name no terminal: nothing to refresh or create.
    result.what = result.mac.isValid() ? outcome::action::terminalChanged : outcome::action::ignore;
    return result;
  }
  // A source the console has no log for would only reach the log window to be refused.
  if (!knownLogSource(*code)) return drop(__LINE__, source_);
  // The first record settles the connection's source; a later message with another code drops the
  // connection.
  if (source_ && uint16_t(*source_) != *code) return drop(__LINE__, source_);
  source_ = logSource(*code);
  outcome result;
  result.what = outcome::action::record;
  const auto* text = reinterpret_cast<const char*>(bytes.data() + 2);
  // The text is everything after the two-byte code, and the address field is 0.
  result.record = makeSourceRecord(*source_, 0, std::string_view(text, length - 2));
  return result;
}

std::vector<uint8_t> logConnectionRules::closedRecord(int error) const {
  // A connection that never sent a record has no log to report its closing in. Error 0 means a
  // clean close; any other value is shown as GLE.
  if (!source_) return {};
  if (error == 0) return makeSourceRecord(*source_, 0, "Connection closed.");
  return makeSourceRecord(*source_, 0, formatText("Connection closed, GLE=%d.", error));
}

// --- the listener ------------------------------------------------------------------------

logListener::logListener(logListenerHooks hooks, logListenerConfig config)
    : hooks_(std::move(hooks)), config_(std::move(config)), budget_(config_.budgetBytes) {}

std::unique_ptr<logListener> logListener::start(logListenerHooks hooks, logListenerConfig config) {
  // The thread holds a raw pointer, which the destructor's join keeps valid. If the thread cannot
  // start, null is returned and the listener is destroyed with no thread to join.
  std::unique_ptr<logListener> listener(new logListener(std::move(hooks), std::move(config)));
  try {
    listener->thread_ = std::thread([raw = listener.get()] { raw->run(); });
  } catch (const std::system_error& failure) {
    ZV_REPORT("log listener: the thread cannot be started: %s", failure.what());
    return nullptr;
  }
  return listener;
}

logListener::~logListener() {
  // stop_ is set before taking the lock, and run checks it under the same lock before adding a
  // reader. So run either adds a reader that the loop below shuts down, or adds none. Waking the
  // server and shutting connections down unblocks accept and every read.
  stop_ = true;
  {
    std::lock_guard hold(lock_);
    if (server_) server_->wake();
    for (auto& r : readers_)
      if (r->connection) r->connection->shutdown();
  }
  // Joining run first means no reader is added later; reap(true) then joins every reader, finished
  // or not.
  if (thread_.joinable()) thread_.join();
  reap(true);
}

int logListener::readers() const {
  std::lock_guard hold(lock_);
  // Counts readers still running; finished ones only await reaping.
  return int(std::count_if(readers_.begin(), readers_.end(),
                           [](const std::unique_ptr<reader>& r) { return !r->done; }));
}

std::unique_ptr<pipeServer> logListener::createPipe() {
  // Only EADDRINUSE is retried, every 100 ms, until bindPatience passes or stop_ is set. Any other
  // error, or running out of patience, is reported and yields null.
  const auto giveUp = std::chrono::steady_clock::now() + config_.bindPatience;
  for (;;) {
    int error = 0;
    if (auto server = pipeServer::create(config_.pipeName, error)) return server;
    // A console that is ending may still hold the name for a moment.
    if (error == EADDRINUSE && std::chrono::steady_clock::now() < giveUp && !stop_) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      continue;
    }
    ZV_REPORT("%s", errnoText(("log pipe " + config_.pipeName).c_str(), error).c_str());
    return nullptr;
  }
}

void logListener::run() {
  std::unique_ptr<pipeServer> server = createPipe();
  if (!server) {
    // died fires only when the pipe could not be created without a stop being asked for, or later
    // when a reader thread could not start.
    if (!stop_ && hooks_.died) hooks_.died();
    return;
  }
  {
    std::lock_guard hold(lock_);
    // Published under the lock, since the destructor and finishing readers call wake through it.
    server_ = server.get();
  }
  serving_ = true;
  if (config_.announce)
    for (const bootService& service : bootServices) announceToService(service.source);

  bool failed = false;
  while (!stop_ && !failed) {
    // Joins finished readers before each accept; a reader's wake makes accept return, so this
    // happens promptly.
    reap(false);
    std::unique_ptr<pipeConnection> connection;
    int error = 0;
    switch (server->accept(connection, error)) {
      case pipeServer::acceptResult::connection: {
        std::lock_guard hold(lock_);
        // Checked under the lock, so no reader is added after the destructor has shut the others
        // down.
        if (stop_) break;
        auto& added = readers_.emplace_back(std::make_unique<reader>());
        added->connection = std::move(connection);
        try {
          added->thread = std::thread([this, r = added.get()] { read(*r); });
        } catch (const std::system_error& failure) {
          ZV_REPORT("log listener: a reader cannot be started: %s", failure.what());
          // The connection goes away with the removed reader, and the loop ends with died
          // reported.
          readers_.pop_back();
          failed = true;
        }
        break;
      }
      case pipeServer::acceptResult::refused:
      case pipeServer::acceptResult::woken:
        break;
      case pipeServer::acceptResult::failed:
        // Out of descriptors, for instance: wait a little instead of spinning.
        ZV_REPORT("%s", errnoText("log pipe: accept", error).c_str());
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        break;
    }
  }
  {
    std::lock_guard hold(lock_);
    server_ = nullptr;
  }
  serving_ = false;
  if (failed && hooks_.died) hooks_.died();
}

void logListener::reap(bool all) {
  // Readers are moved out under the lock but joined outside it, because each reader takes lock_ as
  // its last step and joining while holding it could deadlock.
  std::list<std::unique_ptr<reader>> ended;
  {
    std::lock_guard hold(lock_);
    for (auto it = readers_.begin(); it != readers_.end();) {
      if (all || (*it)->done) {
        ended.push_back(std::move(*it));
        it = readers_.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (auto& r : ended)
    if (r->thread.joinable()) r->thread.join();
}

void logListener::handOver(std::vector<uint8_t> record) {
  // Without a ticket the record is dropped; otherwise the ticket travels with the record to the
  // post hook.
  std::optional<recordBudget::ticket> ticket = budget_.acquire(record.size(), stop_);
  if (!ticket) return;
  if (hooks_.post) hooks_.post(logRecord{std::move(record), std::move(*ticket)});
}

void logListener::read(reader& self) {
  logConnectionRules rules;
  // A message longer than the buffer arrives with its full length but only a buffer's worth of
  // bytes, which take refuses.
  std::array<uint8_t, pipeBufferSize> buffer{};
  const int pid = int(self.connection->peerPid());
  for (;;) {
    std::size_t length = 0;
    int error = 0;
    const pipeConnection::readStatus status = self.connection->read(buffer, length, error);
    // Once stopping, nothing more is handed over, not even the closing line.
    if (stop_) break;
    if (status != pipeConnection::readStatus::message) {
      std::vector<uint8_t> line =
          rules.closedRecord(status == pipeConnection::readStatus::closed ? 0 : error);
      if (!line.empty()) handOver(std::move(line));
      break;
    }
    logConnectionRules::outcome result =
        rules.take(std::span(buffer.data(), std::min(length, buffer.size())), length);
    using action = logConnectionRules::outcome::action;
    if (result.what == action::record) {
      handOver(std::move(result.record));
    } else if (result.what == action::terminalChanged) {
      // Only valid MACs arrive here; ignore outcomes simply continue reading.
      if (hooks_.terminalChanged) hooks_.terminalChanged(result.mac);
    } else if (result.what == action::drop) {
      logMessage("log pipe: dropped the connection of pid %d after a message of %zu bytes", pid,
                 length);
      if (!result.record.empty()) handOver(std::move(result.record));
      break;
    }
  }
  // The connection is released under the lock, so the destructor never shuts down one being
  // destroyed; done and wake let run reap this reader.
  std::lock_guard hold(lock_);
  self.connection.reset();
  self.done = true;
  if (server_) server_->wake();
}

}  // namespace zv
