/*
 * Closes a held descriptor on replacement or on request, giving the field its new value before the
 * system call.
 */
#include "WinUniqueFd.h"

#include <cerrno>

#include <unistd.h>

namespace win {

void UniqueFd::reset(int fd) noexcept
{
    const int old = std::exchange(fd_, fd);
    if (old >= 0 && old != fd)
        ::close(old);
}

bool UniqueFd::close() noexcept
{
    const int old = release();
    if (old < 0)
        return true;
    return ::close(old) == 0 || errno == EINTR;
}

} // namespace win
