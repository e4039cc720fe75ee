/*
 * Loads a module file at run time, finds its mexFunction, and can redirect a function the module
 * imports by overwriting the slot that holds its address. import_slot walks the tables of the
 * loaded image, the PE import table on Windows and the ELF relocations elsewhere; replaced_import
 * saves the slot's address, puts in the replacement and restores it on destruction. The slot lies
 * inside the module's image, so a loaded_module must outlive each replaced_import made from it.
 */
#include "loaded_module.hpp"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#if defined(_WIN32)
#include "util/windows.hpp"
#else
#include <dlfcn.h>
#include <elf.h>
#include <link.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace fake_host {

#if defined(_WIN32)

loaded_module::loaded_module(const std::string& path) {
    HMODULE module = LoadLibraryA(path.c_str());
    if (module == nullptr)
        throw std::runtime_error(path + " does not load: error " + std::to_string(GetLastError()));
    handle_ = module;
    entry_ = reinterpret_cast<mex_function>(reinterpret_cast<void*>(GetProcAddress(module, "mexFunction")));
    if (entry_ == nullptr) {
        // A constructor that throws never gets its destructor run, so the library has to be
        // released here.
        FreeLibrary(module);
        throw std::runtime_error(path + " exports no mexFunction");
    }
}

loaded_module::~loaded_module() { FreeLibrary(static_cast<HMODULE>(handle_)); }

// The import table of the module's image: for each library it imports
// from, the names it imports (OriginalFirstThunk) beside the slots the
// loader filled with their addresses (FirstThunk).
void** loaded_module::import_slot(const char* name) const {
    // A module handle is the address its image is loaded at, and the offsets in the headers count
    // from there.
    auto* base = static_cast<unsigned char*>(handle_);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (imports.VirtualAddress == 0) return nullptr;
    for (auto* library = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
         library->Name != 0; ++library) {
        // Some images have no separate name table; the slot table's offset is used then.
        const DWORD names_at = library->OriginalFirstThunk != 0 ? library->OriginalFirstThunk : library->FirstThunk;
        const auto* names = reinterpret_cast<const IMAGE_THUNK_DATA*>(base + names_at);
        auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + library->FirstThunk);
        // Names and slots run in parallel and must advance together: a match on the third name
        // means the third slot. A zero entry ends the list.
        for (; names->u1.AddressOfData != 0; ++names, ++slots) {
            // An import by ordinal carries no name to compare.
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
            const auto* by_name = reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
            if (std::strcmp(reinterpret_cast<const char*>(by_name->Name), name) == 0)
                return reinterpret_cast<void**>(&slots->u1.Function);
        }
    }
    return nullptr;
}

namespace {

// Writes `value` into `slot`, which may lie on a read-only page.
void write_slot(void** slot, void* value) {
    DWORD old_protection = 0;
    VirtualProtect(slot, sizeof *slot, PAGE_READWRITE, &old_protection);
    *slot = value;
    // The last argument must point to a variable even though the value isn't needed again, because
    // VirtualProtect fails without one.
    VirtualProtect(slot, sizeof *slot, old_protection, &old_protection);
}

}  // namespace

#else

loaded_module::loaded_module(const std::string& path) {
    // RTLD_NOW resolves the functions during loading, so a slot already holds its real address
    // when replaced_import saves it. With lazy binding it could still lead to the resolver, which
    // would later overwrite the replacement.
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) throw std::runtime_error(path + " does not load: " + dlerror());
    entry_ = reinterpret_cast<mex_function>(dlsym(handle_, "mexFunction"));
    if (entry_ == nullptr) {
        dlclose(handle_);
        throw std::runtime_error(path + " exports no mexFunction");
    }
}

loaded_module::~loaded_module() { dlclose(handle_); }

// The module's relocations that fill a slot with the address of a function
// named elsewhere (its PLT's and its GOT's), read from its dynamic section.
void** loaded_module::import_slot(const char* name) const {
    link_map* map = nullptr;
    if (dlinfo(handle_, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr) return nullptr;
    const auto base = static_cast<ElfW(Addr)>(map->l_addr);
    // The loader has already added the base to these addresses on the
    // systems where the dynamic section is writable; not on the others.
    const auto address = [base](ElfW(Addr) a) { return a < base ? a + base : a; };
    const ElfW(Sym)* symbols = nullptr;
    const char* strings = nullptr;
    const ElfW(Rela)* tables[2] = {nullptr, nullptr};
    std::size_t sizes[2] = {0, 0};
    // The entries may come in any order, so tables and sizes are collected first and used after
    // the loop. With base 0x7000, an address of 0x300 becomes 0x7300, while 0x7300 stays as it is.
    for (const ElfW(Dyn)* d = map->l_ld; d->d_tag != DT_NULL; ++d) {
        switch (d->d_tag) {
            case DT_SYMTAB: symbols = reinterpret_cast<const ElfW(Sym)*>(address(d->d_un.d_ptr)); break;
            case DT_STRTAB: strings = reinterpret_cast<const char*>(address(d->d_un.d_ptr)); break;
            case DT_JMPREL: tables[0] = reinterpret_cast<const ElfW(Rela)*>(address(d->d_un.d_ptr)); break;
            case DT_PLTRELSZ: sizes[0] = d->d_un.d_val; break;
            case DT_RELA: tables[1] = reinterpret_cast<const ElfW(Rela)*>(address(d->d_un.d_ptr)); break;
            case DT_RELASZ: sizes[1] = d->d_un.d_val; break;
            default: break;
        }
    }
    if (symbols == nullptr || strings == nullptr) return nullptr;
    for (int t = 0; t < 2; ++t) {
        if (tables[t] == nullptr) continue;
        // The sizes are in bytes: at 24 bytes an entry, 72 means three relocations.
        for (std::size_t i = 0; i < sizes[t] / sizeof(ElfW(Rela)); ++i) {
            const ElfW(Rela)& r = tables[t][i];
            const auto symbol = ELF64_R_SYM(r.r_info);
            // Symbol 0 means the relocation names no symbol. SHN_UNDEF keeps out functions the
            // module defines itself. The first match is returned, with the PLT's table searched
            // before the other.
            if (symbol != 0 && std::strcmp(strings + symbols[symbol].st_name, name) == 0 &&
                symbols[symbol].st_shndx == SHN_UNDEF)
                return reinterpret_cast<void**>(base + r.r_offset);
        }
    }
    return nullptr;
}

namespace {

// Writes `value` into `slot`, whose page the loader may have made read-only.
void write_slot(void** slot, void* value) {
    const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const auto at = reinterpret_cast<std::uintptr_t>(slot);
    void* first = reinterpret_cast<void*>(at & ~(page - 1));
    // mprotect needs a start on a page boundary, so the length grows by the distance from there to
    // the slot. With 4096-byte pages, a slot at 0x5010 gives start 0x5000 and length 0x18.
    mprotect(first, at + sizeof *slot - (at & ~(page - 1)), PROT_READ | PROT_WRITE);
    *slot = value;
}

}  // namespace

#endif

replaced_import::replaced_import(const loaded_module& module, const char* name, void* replacement)
    : slot_(module.import_slot(name)) {
    // A module that doesn't import the name leaves the slot null; nothing is replaced, and the
    // destructor has nothing to undo.
    if (slot_ == nullptr) return;
    original = *slot_;
    write_slot(slot_, replacement);
}

replaced_import::~replaced_import() {
    // Puts back what the slot held at construction, so two replacements of the same import must
    // end in reverse order.
    if (slot_ != nullptr) write_slot(slot_, original);
}

std::string module_path(const std::string& name) {
    // The environment variable is read on each call and wins over the built-in folder unless it is
    // unset or empty. Set to /tmp/m, it turns the name floodsum into /tmp/m/floodsum plus the
    // suffix.
    const char* folder = std::getenv("FLOODSUM_MODULE_DIR");
    return std::string(folder != nullptr && *folder != '\0' ? folder : STAND_IN_MODULE_DIR) + "/" + name +
           STAND_IN_MODULE_SUFFIX;
}

}  // namespace fake_host
