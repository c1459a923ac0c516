// Extensions: shared libraries that add external functions, loaded with
// dlopen; their entry point registers through an ops5_registry.
//
// A library stays loaded until its interpreter is destroyed (after the
// cleanups it registered), since the function table points into it.  Only
// a name with a '/' is a file, checked before the loader is given it; any
// other is searched as dlopen does, which never looks in the current
// folder.
#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <new>

#include "api/handle.h"
#include "core/types.h"
#include "interp.h"

namespace ops5 {

namespace {

void refuse(ops5_interp* h, const char* path, const std::string& why) {
  api_message(h, std::string(">>> erro: extensao ") + path + ": " + why + "\n");
}

// Why dlopen failed: a name found nowhere as for a missing file, else the
// system's text without the file name it repeats at its start.
std::string load_failure(const char* path) {
  const char* e = dlerror();
  std::string why = e ? e : "";
  static const std::string missing = "No such file or directory";
  if (why.size() >= missing.size() &&
      why.compare(why.size() - missing.size(), missing.size(), missing) == 0)
    return "arquivo nao encontrado";
  std::string prefix = std::string(path) + ": ";
  if (why.compare(0, prefix.size(), prefix) == 0) why.erase(0, prefix.size());
  return "nao pode ser carregada: " + why;
}

// Why a file named as a library is none the loader may be given: not a
// regular file (a FIFO would never answer its read, a folder has nothing to
// load), not a shared object of this machine, or shorter than its own
// headers say (the loader maps what is not there, and its first read of it
// ends the program with SIGBUS).  Empty when it may be loaded.
std::string unloadable(const char* path) {
  struct stat st;
  if (stat(path, &st) != 0) return "arquivo nao encontrado";
  if (!S_ISREG(st.st_mode)) return "nao e um arquivo comum";
  int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return "";  // the loader says why it cannot read it either
  struct closer {
    int fd;
    ~closer() { close(fd); }
  } c{fd};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
    return "nao e um arquivo comum";
  const uint64_t size = static_cast<uint64_t>(st.st_size);
  const std::string refused = "nao pode ser carregada: ";
  ElfW(Ehdr) eh{};
  const ssize_t got = pread(fd, &eh, sizeof eh, 0);
  if (got < SELFMAG || std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0)
    return refused + "nao e uma biblioteca";
  if (got != static_cast<ssize_t>(sizeof eh))
    return refused + "arquivo truncado";
  // This module's own header, as loaded, says what this machine runs.
  Dl_info info{};
  const auto* self =
      dladdr(reinterpret_cast<void*>(&ops5_create), &info) && info.dli_fbase
          ? static_cast<const ElfW(Ehdr)*>(info.dli_fbase)
          : nullptr;
  constexpr unsigned char own_class =
      sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32;
  if (eh.e_ident[EI_CLASS] != own_class || eh.e_type != ET_DYN ||
      eh.e_phentsize != sizeof(ElfW(Phdr)) ||
      (self && (eh.e_ident[EI_DATA] != self->e_ident[EI_DATA] ||
                eh.e_machine != self->e_machine)))
    return refused + "nao e uma biblioteca deste sistema";
  const uint64_t table_end =
      static_cast<uint64_t>(eh.e_phoff) +
      static_cast<uint64_t>(eh.e_phnum) * sizeof(ElfW(Phdr));
  if (eh.e_phoff > size || table_end > size)
    return refused + "arquivo truncado";
  for (int i = 0; i < eh.e_phnum; ++i) {
    ElfW(Phdr) ph;
    const off_t at = static_cast<off_t>(eh.e_phoff + i * sizeof ph);
    if (pread(fd, &ph, sizeof ph, at) != static_cast<ssize_t>(sizeof ph))
      return refused + "arquivo truncado";
    if (ph.p_type == PT_LOAD &&
        (ph.p_offset > size || ph.p_filesz > size - ph.p_offset))
      return refused + "arquivo truncado";
  }
  return "";
}

// Puts the library that holds the interface in the global scope, so that
// an extension's references to the ops5_ calls resolve also when a host
// opened the library with RTLD_LOCAL (as foreign-function interfaces do).
// The executable itself is global already.
void make_interface_global(ops5_interp* h) {
  Dl_info info{};
  if (!dladdr(reinterpret_cast<void*>(&ops5_create), &info) ||
      !info.dli_fname || !*info.dli_fname)
    return;
  void* self = dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_GLOBAL);
  if (self) h->libraries.push_back(self);
}

}  // namespace

int load_extension(ops5_interp* h, const char* path) {
  if (std::strchr(path, '/')) {
    if (std::string why = unloadable(path); !why.empty()) {
      refuse(h, path, why);
      return OPS5_ERROR_FILE;
    }
  }
  make_interface_global(h);
  void* lib = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (!lib) {
    refuse(h, path, load_failure(path));
    return OPS5_ERROR_FILE;
  }
  auto init =
      reinterpret_cast<ops5_extension_init_fn>(dlsym(lib, OPS5_EXTENSION_INIT));
  if (!init) {
    dlclose(lib);
    refuse(h, path, "falta " OPS5_EXTENSION_INIT);
    return OPS5_ERROR_FILE;
  }
  // From here the library may have registered functions: it stays.
  h->libraries.push_back(lib);
  h->registries.push_back({h, true, nullptr});
  ops5_registry& reg = h->registries.back();
  uselocale(h->host_locale);  // the extension's own code, as in its calls
  int rc = init(&reg);
  uselocale(h->c_locale);
  reg.open = false;
  if (reg.pending) std::rethrow_exception(reg.pending);
  if (rc != OPS5_OK) {
    refuse(h, path, OPS5_EXTENSION_INIT " falhou: " + std::to_string(rc));
    return OPS5_ERROR_FILE;
  }
  return OPS5_OK;
}

}  // namespace ops5

extern "C" {

int ops5_registry_add(ops5_registry* reg, const char* name, ops5_function fn,
                      void* data) {
  if (!reg) return OPS5_ERROR_ARGUMENT;
  if (!reg->open) return OPS5_ERROR_STATE;
  if (reg->pending) return OPS5_ERROR_FATAL;
  // What is thrown is thrown again once the entry point has returned.
  try {
    return ops5::add_function(reg->owner, name, fn, data);
  } catch (const std::bad_alloc&) {
    reg->pending = std::current_exception();
    return OPS5_ERROR_MEMORY;
  } catch (const ops5::program_exit& e) {
    reg->pending = std::current_exception();
    return e.out_of_memory ? OPS5_ERROR_MEMORY : OPS5_ERROR_FATAL;
  } catch (...) {
    reg->pending = std::current_exception();
    return OPS5_ERROR_FATAL;
  }
}

int ops5_registry_cleanup(ops5_registry* reg, void (*fn)(void*), void* data) {
  if (!reg || !fn) return OPS5_ERROR_ARGUMENT;
  if (!reg->open) return OPS5_ERROR_STATE;
  try {
    reg->owner->cleanups.push_back({fn, data});
  } catch (...) {
    reg->pending = std::current_exception();
    return OPS5_ERROR_MEMORY;
  }
  return OPS5_OK;
}

}  // extern "C"
