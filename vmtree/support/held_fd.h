// An open file descriptor, closed when it goes out of scope or is replaced.
#ifndef VMTREE_SUPPORT_HELD_FD_H
#define VMTREE_SUPPORT_HELD_FD_H

#include <unistd.h>

class CHeldFd {
public:
    explicit CHeldFd(int fd) : fd_(fd) {}
    ~CHeldFd() { Reset(-1); }
    CHeldFd(const CHeldFd&) = delete;
    CHeldFd& operator=(const CHeldFd&) = delete;
    int Get() const { return fd_; }
    void Reset(int fd)
    {
        if (fd_ >= 0)
            close(fd_);
        fd_ = fd;
    }
    int Release()
    {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_;
};

#endif
