#pragma once
// Runs fn with the folder read-only, so that a file written into it fails; root writes into
// read-only folders, so for root a file-size limit of 0 makes the write fail instead.
#include <QFile>
#include <QString>

#include <csignal>
#include <functional>
#include <sys/resource.h>
#include <unistd.h>

namespace zyntest
{

inline void withFailingWrites(const QString& folder, const std::function<void()>& fn)
{
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner);
    struct rlimit oldLimit {
    };
    ::getrlimit(RLIMIT_FSIZE, &oldLimit);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    if (::geteuid() == 0) {
        struct rlimit none = oldLimit;
        none.rlim_cur = 0;
        ::setrlimit(RLIMIT_FSIZE, &none);
    }
    fn();
    ::setrlimit(RLIMIT_FSIZE, &oldLimit);
    std::signal(SIGXFSZ, oldHandler);
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

} // namespace zyntest
