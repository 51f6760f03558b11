// A library loaded at its first use rather than linked, so that a machine without it runs
// everything else: its calls are bound by name, and one missing call makes it count as
// missing.
#pragma once

namespace booklist {

class RuntimeLibrary {
 public:
  // Loads `soname` now, every symbol resolved (RTLD_NOW), its names kept to itself.
  explicit RuntimeLibrary(const char* soname);
  // Unloads the library unless keep() has kept it.
  ~RuntimeLibrary();
  RuntimeLibrary(const RuntimeLibrary&) = delete;
  RuntimeLibrary& operator=(const RuntimeLibrary&) = delete;

  // Points `call` at the library's `name`; nullptr when the library or the name is missing.
  template <typename Call>
  void bind(Call& call, const char* name) {
    call = reinterpret_cast<Call>(symbol(name));
    complete_ = complete_ && call != nullptr;
  }
  // True when the library loaded and every bound call was found: it then stays loaded for
  // the rest of the run.
  bool keep();

 private:
  void* symbol(const char* name);
  void* handle_;
  bool complete_;
};

}  // namespace booklist
