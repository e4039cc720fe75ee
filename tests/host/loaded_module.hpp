// A module file loaded as the host loads it (LoadLibrary on Windows, dlopen
// elsewhere), its mexFunction, and a way for a test to put its own function
// in place of one the module imports: the module's own allocator reaches
// the system's malloc through its import table, so a test can make the
// module's memory run out without touching anything else in the process.
#pragma once

#include <string>

#include "entry_under_test.hpp"
#include "mex.h"

namespace fake_host {

class loaded_module {
public:
    // Loads the module file at `path`. Throws std::runtime_error, naming the
    // file and the system's reason, when it does not load or exports no
    // mexFunction.
    explicit loaded_module(const std::string& path);
    // Unloads it, as the host's `clear` does.
    ~loaded_module();
    loaded_module(const loaded_module&) = delete;
    loaded_module& operator=(const loaded_module&) = delete;

    mex_function entry() const { return entry_; }

    // The module's slot for the function `name` that it imports from another
    // library (on Linux: a function it calls through its relocations), or
    // null when it imports none of that name. Writing a function's address
    // there makes the module's calls of `name` reach it.
    void** import_slot(const char* name) const;

private:
    void* handle_ = nullptr;
    mex_function entry_ = nullptr;
};

// Puts `replacement` in the module's import slot of `name` for as long as
// it lives, if the module imports `name`; `original` is then what the slot
// held, else null.
class replaced_import {
public:
    replaced_import(const loaded_module& module, const char* name, void* replacement);
    ~replaced_import();
    replaced_import(const replaced_import&) = delete;
    replaced_import& operator=(const replaced_import&) = delete;
    void* original = nullptr;

private:
    void** slot_ = nullptr;
};

// Path of the module file of the compiled function `name` (floodsum,
// floodsum_tile, ...) in the folder of the stand-in modules: the folder in
// the environment variable FLOODSUM_MODULE_DIR if set, else the one this
// build writes them to.
std::string module_path(const std::string& name);

}  // namespace fake_host
