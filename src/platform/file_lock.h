#pragma once

#include <QString>

namespace lintavo {

// An exclusive lock on a file (flock(), released when the process ends,
// however it ends), with the holder's process id written in it so that
// whoever finds it taken can say who holds it.
class FileLock
{
public:
    explicit FileLock(QString path);
    ~FileLock();
    FileLock(const FileLock &) = delete;
    FileLock &operator=(const FileLock &) = delete;

    // Takes the lock without waiting: false when another holds it (or the
    // file cannot be made).
    bool tryLock();
    // The process id the file names (its holder's, once tryLock failed);
    // 0 when it names none.
    qint64 holder() const;

private:
    QString m_path;
    int m_fd = -1;
};

} // namespace lintavo
