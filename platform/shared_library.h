#pragma once

#include <memory>

namespace lichtsieb {

// A shared library opened at run time, for a dependency that most runs never need: loading it
// with the program would cost every start the time to map and bind it and its own
// dependencies. Stays loaded while the object lives.
class SharedLibrary {
public:
    // Absent when the library cannot be found or loaded.
    static std::unique_ptr<SharedLibrary> open(const char* file_name);

    ~SharedLibrary();
    SharedLibrary(const SharedLibrary&) = delete;
    SharedLibrary& operator=(const SharedLibrary&) = delete;

    // The address of a function of the library, or null.
    void* symbol(const char* name) const;

private:
    explicit SharedLibrary(void* handle)
        : handle_(handle) {}

    void* handle_;
};

} // namespace lichtsieb
