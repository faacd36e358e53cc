#pragma once

// Owner of one file descriptor: closes it when it goes, moves but never copies.

#include <utility>

namespace win {

class UniqueFd {
public:
    UniqueFd() noexcept = default;
    explicit UniqueFd(int fd) noexcept : fd_(fd) { }
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) { }
    UniqueFd& operator=(UniqueFd&& other) noexcept
    {
        if (this != &other)
            reset(other.release());
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { reset(); }

    int get() const noexcept { return fd_; }
    bool valid() const noexcept { return fd_ >= 0; }
    explicit operator bool() const noexcept { return valid(); }

    // Gives the descriptor up without closing it.
    int release() noexcept { return std::exchange(fd_, -1); }
    // Closes the descriptor held (if any) and takes fd.
    void reset(int fd = -1) noexcept;
    // Closes now; false when the close reported an error (a write that did not reach the
    // file). An interrupted close counts as done: the descriptor is gone either way.
    bool close() noexcept;

private:
    int fd_ = -1;
};

} // namespace win
