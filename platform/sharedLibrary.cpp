/*
 * Owns one dlopen handle that moves between objects and is closed by unload or the destructor.
 */
#include "platform/sharedLibrary.h"

#include <dlfcn.h>

#include <cerrno>

namespace zv {

sharedLibrary::~sharedLibrary() {
  unload();
}

sharedLibrary& sharedLibrary::operator=(sharedLibrary&& other) noexcept {
  if (this != &other) {
    unload();
    handle_ = std::exchange(other.handle_, nullptr);
  }
  return *this;
}

void sharedLibrary::unload() {
  if (handle_) ::dlclose(handle_);
  handle_ = nullptr;
}

sharedLibrary sharedLibrary::load(const std::string& path, libraryError* failure) {
  // Cleared so that a value left by earlier code is not taken for the loader's.
  errno = 0;
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle) return sharedLibrary(handle);
  // dlopen sets no errno for a file that is no library; the loader's text says why.
  const int error = errno != 0 ? errno : ENOEXEC;
  const char* reason = ::dlerror();
  if (failure) {
    failure->error = error;
    failure->reason = reason ? reason : "dlopen failed without a reason";
  }
  errno = error;
  return {};
}

void* sharedLibrary::symbol(const char* name) const {
  if (!handle_) return nullptr;
  ::dlerror();
  return ::dlsym(handle_, name);
}

}  // namespace zv
