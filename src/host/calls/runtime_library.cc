// Loading a library at run time: dlopen and dlsym in one place.
#include "host/calls/runtime_library.h"

#include <dlfcn.h>

namespace booklist {

RuntimeLibrary::RuntimeLibrary(const char* soname)
    : handle_(::dlopen(soname, RTLD_NOW | RTLD_LOCAL)), complete_(handle_ != nullptr) {}

RuntimeLibrary::~RuntimeLibrary() {
  if (handle_ != nullptr) ::dlclose(handle_);
}

void* RuntimeLibrary::symbol(const char* name) {
  return handle_ == nullptr ? nullptr : ::dlsym(handle_, name);
}

bool RuntimeLibrary::keep() {
  if (!complete_) return false;
  handle_ = nullptr;  // never unloaded: the bound calls stay valid
  return true;
}

}  // namespace booklist
