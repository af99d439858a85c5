// Checks of the files a run reads and writes, made before it starts: a bad name then stops the
// run at once with the file's name and the reason, instead of a fault in the middle of the run,
// an output lost at its end, or a wait with no end for the other side of a FIFO.
//
// One rule for every file the run reads or writes: it is opened without blocking, and only a
// regular file or a character device (/dev/null, a terminal) is taken; a folder, a FIFO, a
// socket or a block device is refused. A stream read as it comes (a UART's input) may also be
// a FIFO: reading one waits for nothing.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace tarvo {

enum class Reading { Whole, Stream };

// Why the file cannot be read ("it is a folder", "No such file or directory"), or nothing.
std::optional<std::string> why_unreadable(const std::filesystem::path &file, Reading reading = Reading::Whole);
// Why the file cannot be written ("the folder `out` does not exist", "Read-only file system"),
// found by opening it for writing as the output will; a file the check created is removed.
std::optional<std::string> why_unwritable(const std::filesystem::path &file);

// Whether two outputs name the same file: the same path once resolved, or the same file (device
// and inode) when it exists. Character devices are shared freely (two outputs to /dev/null).
bool same_output(const std::filesystem::path &a, const std::filesystem::path &b);

// A file named by someone who may not be the emulator's own user (a debugger's client): opened
// once, never through a symbolic link, and then used only through its descriptor, so that the
// name cannot be turned to another file between the check and the use.
class ClientFile {
public:
    // A new file, created here: an existing file or link of that name is refused
    // (O_CREAT | O_EXCL | O_NOFOLLOW).
    static ClientFile create(const std::filesystem::path &name);
    // An existing regular file, not a link.
    static ClientFile open(const std::filesystem::path &name);

    ClientFile(ClientFile &&other) noexcept;
    ClientFile &operator=(ClientFile &&) = delete;
    ClientFile(const ClientFile &) = delete;
    ~ClientFile();

    explicit operator bool() const { return fd_ >= 0; }
    // Why it could not be opened ("exists already; not overwritten", "is a symbolic link", ...).
    const std::string &error() const { return error_; }
    // The open file's own name (/proc/self/fd/N): a writer or reader that takes a path reaches
    // this very file through it, whatever the name now points to.
    std::filesystem::path path() const;
    // Removes a file `create` made whose writing failed, if the name still leads to it.
    void remove_created();

private:
    ClientFile(const std::filesystem::path &name, int fd, std::string error);
    std::filesystem::path name_;
    int fd_ = -1;
    std::string error_;
};

}  // namespace tarvo
