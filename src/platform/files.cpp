#include "platform/files.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

#if defined(_WIN32)
#include <io.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace bf {

namespace fs = std::filesystem;

namespace {

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

bool read_exactly(std::FILE* f, std::uint8_t* data, std::size_t size) {
    return std::fread(data, 1, size, f) == size;
}

}  // namespace

ReadStatus read_whole_file(const fs::path& path, FileBytes& out) {
    std::error_code ec;
    if (fs::is_directory(path, ec)) return ReadStatus::cannot_open;
    FilePtr f(std::fopen(path.string().c_str(), "rb"));
    if (!f) return ReadStatus::cannot_open;
    if (std::fseek(f.get(), 0, SEEK_END) != 0) return ReadStatus::read_failed;
    long end = std::ftell(f.get());
    if (end < 0 || std::fseek(f.get(), 0, SEEK_SET) != 0) return ReadStatus::read_failed;
    out.size = static_cast<std::size_t>(end);
    out.data = std::make_unique_for_overwrite<std::uint8_t[]>(out.size ? out.size : 1);
    if (!read_exactly(f.get(), out.data.get(), out.size)) return ReadStatus::read_failed;
    return ReadStatus::ok;
}

namespace {

// A name in the target's folder that no other run uses at the same moment. It does not contain the target's
// name: a temporary left behind by a killed run must never contain ".pof", or a later folder run would take it
// for a model.
fs::path temporary_beside(const fs::path& target, int attempt) {
#if defined(_WIN32)
    long pid = static_cast<long>(_getpid());
#else
    long pid = static_cast<long>(getpid());
#endif
    return target.parent_path() / (".bf-tmp-" + std::to_string(pid) + "-" + std::to_string(attempt));
}

#if defined(_WIN32)
FilePtr create_new(const fs::path& path) { return FilePtr(std::fopen(path.string().c_str(), "wbx")); }
#else
// Created exclusively, so an existing file (or a link planted under that name) is never written through.
FilePtr create_new(const fs::path& path) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return nullptr;
    FilePtr f(fdopen(fd, "wb"));
    if (!f) close(fd);
    return f;
}
#endif

}  // namespace

bool write_file_atomically(const fs::path& target, std::span<const std::uint8_t> bytes, std::string& error) {
    FilePtr f;
    fs::path tmp;
    for (int attempt = 0; attempt < 100 && !f; ++attempt) {
        tmp = temporary_beside(target, attempt);
        f = create_new(tmp);
        if (!f && errno != EEXIST) break;
    }
    if (!f) {
        error = std::strerror(errno);
        return false;
    }
    std::error_code ec;
    auto existing = fs::status(target, ec);
    if (!ec && fs::is_regular_file(existing)) fs::permissions(tmp, existing.permissions(), ec);
    bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f.get()) == bytes.size();
    if (!ok) error = std::strerror(errno);
    if (std::fclose(f.release()) != 0 && ok) {
        ok = false;
        error = std::strerror(errno);
    }
    if (ok) {
        fs::rename(tmp, target, ec);
        if (ec) {
            ok = false;
            error = ec.message();
        }
    }
    if (!ok) fs::remove(tmp, ec);
    return ok;
}

}  // namespace bf
