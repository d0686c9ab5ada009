#pragma once
// sharedLibrary: a library loaded into the console with dlopen, every symbol bound at
// once (RTLD_NOW) and none added to the global scope (RTLD_LOCAL). A version's option
// specification (spec.so) and xrdp's channel library come in this way.
//
// A handle unloads its library when it goes, unless keep() was called: the callers
// that borrow a library's tables and functions keep it for the rest of the run.
//
// Failures are the caller's to report: load gives an empty handle and fills a
// libraryError with the errno (ENOEXEC when the loader sets none, as for a file that
// is no library) and the loader's own words, which name the file.
//
// Any thread (the loader serialises itself); a handle is used by one thread at a time.

#include <string>
#include <utility>

namespace zv {

struct libraryError {
  int error = 0;
  std::string reason;
};

class sharedLibrary {
 public:
  sharedLibrary() = default;
  ~sharedLibrary();
  sharedLibrary(sharedLibrary&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
  sharedLibrary& operator=(sharedLibrary&& other) noexcept;
  sharedLibrary(const sharedLibrary&) = delete;
  sharedLibrary& operator=(const sharedLibrary&) = delete;

  static sharedLibrary load(const std::string& path, libraryError* failure = nullptr);

  bool isLoaded() const { return handle_ != nullptr; }
  // The address of an exported symbol; nullptr when the library has none.
  void* symbol(const char* name) const;
  // The library stays loaded for the rest of the run; the handle is empty afterwards.
  void keep() { handle_ = nullptr; }

 private:
  explicit sharedLibrary(void* handle) : handle_(handle) {}
  void unload();

  void* handle_ = nullptr;
};

}  // namespace zv
