#if defined(_MSC_VER)
#define _CRT_SECURE_NO_WARNINGS  // fopen and strerror, used as the standard has them
#endif

#include "io/mesh_file.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "io/reader_support.hpp"

#if defined(_WIN32)
#include "util/windows.hpp"

#include <sys/stat.h>
#include <sys/types.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace floodsum {

std::string system_error_text(int error) { return std::strerror(error); }

bool format_of_name(std::string_view name, mesh_format& format) {
    if (name.size() < 4) return false;
    std::string extension(name.substr(name.size() - 4));
    for (char& c : extension)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (extension == ".ply") format = mesh_format::ply;
    else if (extension == ".off") format = mesh_format::off;
    else if (extension == ".obj") format = mesh_format::obj;
    else if (extension == ".stl") format = mesh_format::stl;
    else return false;
    return true;
}

mesh_data read_window(byte_window& bytes, mesh_format format, read_progress& progress) {
    if (bytes.from(0, 1).empty()) fail_read(file_problem::truncated, "the file is empty");
    switch (format) {
        case mesh_format::ply: return read_ply(bytes, progress);
        case mesh_format::off: return read_off(bytes, progress);
        case mesh_format::obj: return read_obj(bytes, progress);
        case mesh_format::stl: break;
    }
    return read_stl(bytes, progress);
}

namespace {

[[noreturn]] void cannot_read(int error) {
    throw mesh_file_error(file_problem::cannot_read, "cannot read it (" + system_error_text(error) + ")", error);
}

// A file opened for reading, closed with its holder.
class open_file {
public:
    open_file(const open_file&) = delete;
    open_file& operator=(const open_file&) = delete;
    ~open_file() {
        if (file_ != nullptr) std::fclose(file_);
    }

    // Opens the regular file at `path`, or throws the mesh_file_error of
    // why it cannot: a missing file, a folder, anything else that is no
    // regular file (a device or a pipe, which could block or never end),
    // or the system's reason.
    explicit open_file(const std::string& path) {
#if defined(_WIN32)
        // The path is UTF-8; Windows opens names of any script in UTF-16.
        const int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.c_str(), -1, nullptr, 0);
        if (length <= 0) fail_read(file_problem::not_found, "no such file (its name is not UTF-8)");
        std::wstring wide(static_cast<std::size_t>(length), L'\0');
        MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.c_str(), -1, &wide[0], length);
        struct _stat64 status;
        if (_wstat64(wide.c_str(), &status) != 0) missing_or(errno);
        check_kind(status.st_mode & _S_IFMT, _S_IFDIR, _S_IFREG);
        file_ = _wfopen(wide.c_str(), L"rb");
        if (file_ == nullptr) cannot_read(errno);
        size_ = static_cast<std::uint64_t>(status.st_size);
#else
        // Opened without blocking, so that a pipe waiting for a writer is
        // refused rather than waited for, and checked once open, so that
        // what is checked is what is read.
        const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) missing_or(errno);
        struct stat status;
        if (::fstat(fd, &status) != 0) {
            const int error = errno;
            ::close(fd);
            cannot_read(error);
        }
        const auto kind = status.st_mode & S_IFMT;
        if (kind != S_IFREG) {
            ::close(fd);
            check_kind(kind, S_IFDIR, S_IFREG);
        }
        file_ = ::fdopen(fd, "rb");
        if (file_ == nullptr) {
            const int error = errno;
            ::close(fd);
            cannot_read(error);
        }
        size_ = static_cast<std::uint64_t>(status.st_size);
#endif
    }

    std::FILE* get() const { return file_; }
    std::uint64_t size() const { return size_; }

private:
    [[noreturn]] static void missing_or(int error) {
        if (error == ENOENT || error == ENOTDIR) fail_read(file_problem::not_found, "no such file");
        cannot_read(error);
    }
    static void check_kind(unsigned long kind, unsigned long folder, unsigned long regular) {
        if (kind == folder) fail_read(file_problem::is_folder, "is a folder, not a mesh file");
        if (kind != regular) fail_read(file_problem::cannot_read, "not a regular file (a device or a pipe)");
    }

    std::FILE* file_ = nullptr;
    std::uint64_t size_ = 0;
};

}  // namespace

mesh_data read_mesh(std::string_view bytes, mesh_format format, const read_options& options) {
    byte_window window(bytes);
    read_progress progress(options, bytes.size(), 0.0, 100.0);
    return read_window(window, format, progress);
}

mesh_data read_mesh_file(const std::string& path, const read_options& options) {
    try {
        const open_file file(path);
        mesh_format format = mesh_format::ply;
        if (!format_of_name(path, format))
            fail_read(file_problem::unknown_format,
                      std::string("not a mesh file floodsum reads (its name ends in none of ") + read_extensions + ")");
        byte_window window(file.get(), file.size());
        read_progress progress(options, file.size(), 0.0, 100.0);
        return read_window(window, format, progress);
    } catch (const mesh_file_error& e) {
        throw mesh_file_error(e.problem(), path + ": " + e.what(), e.error_number());
    }
}

}  // namespace floodsum
