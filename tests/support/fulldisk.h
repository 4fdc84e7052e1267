#pragma once

#include <csignal>

#include <sys/resource.h>

// While it lives, every write that would take a file past a few bytes fails with EFBIG, as on a
// full disk. Test thread only; restores the limit and the SIGXFSZ handler when it goes.
class FullDisk
{
public:
    FullDisk()
    {
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN); // the write fails instead of killing the test
        getrlimit(RLIMIT_FSIZE, &m_old);
        struct rlimit tiny = m_old;
        tiny.rlim_cur = 16;
        m_ok = setrlimit(RLIMIT_FSIZE, &tiny) == 0;
    }
    ~FullDisk()
    {
        setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_oldHandler);
    }
    FullDisk(const FullDisk&) = delete;
    FullDisk& operator=(const FullDisk&) = delete;

    bool ok() const { return m_ok; }

private:
    struct rlimit m_old {};
    void (*m_oldHandler)(int) = nullptr;
    bool m_ok = false;
};
