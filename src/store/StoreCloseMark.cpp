#include "store/StoreInternal.h"

#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>

// The mark the program leaves beside a store file it knows sound, at a clean
// close and each time it moved the log into the file: who the file is
// (device and inode), its size, its times and its header as they were then.
// Opening trusts a file that still matches its mark, with no rollback
// journal beside it, and checks every other one. A write-ahead log beside a
// file that matches holds only what was committed since (a program ended
// without closing): SQLite reads it in as on every open, and its frames
// carry their own checksums.

namespace store {

namespace {

constexpr char kFormat[] = "quillmere-store-closed 1";
constexpr char kDamagedFormat[] = "quillmere-store-damaged 1";

struct FileState
{
    struct stat info {};
    QByteArray header; // the first 100 bytes: page count, change counter, schema cookie

    static std::optional<FileState> of(const QString& path)
    {
        FileState state;
        const QByteArray native = QFile::encodeName(path);
        if (::stat(native.constData(), &state.info) != 0)
            return std::nullopt;
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        state.header = file.read(100);
        return state;
    }

    // One line; times to the nanosecond, as the file system keeps them.
    QByteArray text() const
    {
        return QByteArray(kFormat) + '\n'
            + QByteArray::number(qulonglong(info.st_dev)) + ' ' + QByteArray::number(qulonglong(info.st_ino)) + ' '
            + QByteArray::number(qlonglong(info.st_size)) + ' ' + time(info.st_mtim) + ' ' + time(info.st_ctim) + ' '
            + header.toHex() + '\n';
    }

    static QByteArray time(const timespec& t)
    {
        return QByteArray::number(qlonglong(t.tv_sec)) + '.' + QByteArray::number(qlonglong(t.tv_nsec));
    }
};

bool later(const timespec& a, const timespec& b)
{
    return a.tv_sec > b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec > b.tv_nsec);
}

std::optional<timespec> modified(const QString& path)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return std::nullopt;
    return info.st_mtim;
}

// A change made within the same tick of the file system's clock as the
// close would leave the file's times as the mark has them: the mark counts
// only when it was written on a later tick than the file's last change.
bool markIsLater(const QString& mark, const FileState& file)
{
    const auto written = modified(mark);
    return written && later(*written, file.info.st_mtim) && later(*written, file.info.st_ctim);
}

bool logOrJournalHoldsSomething(const QString& path)
{
    return QFileInfo(path + "-wal").size() > 0 || QFileInfo::exists(path + "-journal");
}


// The log beside the file as the damage mark names it: its size and header
// (a missing log and an empty one are alike: closing removes an empty one).
QByteArray logText(const QString& store)
{
    QFile log(store + "-wal");
    if (!log.open(QIODevice::ReadOnly) || log.size() == 0)
        return "0 \n";
    return QByteArray::number(log.size()) + ' ' + log.read(32).toHex() + '\n';
}

std::optional<QByteArray> damagedState(const QString& store)
{
    const auto state = FileState::of(store);
    if (!state)
        return std::nullopt;
    return QByteArray(kDamagedFormat) + '\n' + state->text().mid(int(sizeof(kFormat))) + logText(store);
}

} // namespace

QString CloseMark::pathFor(const QString& store)
{
    return store + "-closed";
}

bool CloseMark::matches(const QString& store)
{
    QFile mark(pathFor(store));
    if (!mark.open(QIODevice::ReadOnly))
        return false;
    const QByteArray kept = mark.readAll();
    mark.close();
    if (QFileInfo::exists(store + "-journal"))
        return false;
    const auto now = FileState::of(store);
    return now && kept == now->text() && markIsLater(mark.fileName(), *now);
}

void CloseMark::write(const QString& store, Tick tick)
{
    if (logOrJournalHoldsSomething(store))
        return; // another program's connection still keeps a log
    const auto state = FileState::of(store);
    if (!state)
        return;
    QFile mark(pathFor(store));
    if (!mark.open(QIODevice::WriteOnly | QIODevice::Truncate) || mark.write(state->text()) != state->text().size()) {
        mark.close();
        QFile::remove(mark.fileName());
        return;
    }
    mark.close();
    if (tick == Tick::Later)
        return;
    // Wait for the next tick of the clock (a few milliseconds) and stamp the
    // mark again, so that the next open can trust it; on a file system of
    // coarse times the mark stays unusable and the file is checked.
    const QByteArray native = QFile::encodeName(mark.fileName());
    for (int waited = 0; !markIsLater(mark.fileName(), *state) && waited < 20; ++waited) {
        QThread::msleep(1);
        ::utimensat(AT_FDCWD, native.constData(), nullptr, 0);
    }
}

void CloseMark::stampAgain(const QString& store)
{
    QFile mark(pathFor(store));
    if (!mark.open(QIODevice::ReadOnly))
        return;
    const QByteArray kept = mark.readAll();
    mark.close();
    const auto now = FileState::of(store);
    // Only a mark that still names the file as it is.
    if (now && kept == now->text() && !markIsLater(mark.fileName(), *now))
        ::utimensat(AT_FDCWD, QFile::encodeName(mark.fileName()).constData(), nullptr, 0);
}

void CloseMark::remove(const QString& store)
{
    QFile::remove(pathFor(store));
}

QString DamageMark::pathFor(const QString& store)
{
    return store + "-damaged";
}

std::optional<QString> DamageMark::refusal(const QString& store)
{
    QFile mark(pathFor(store));
    if (!mark.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray kept = mark.readAll();
    const auto now = damagedState(store);
    if (!now || !kept.startsWith(*now))
        return std::nullopt;
    const QString words = QString::fromUtf8(kept.mid(now->size())).trimmed();
    if (words.isEmpty())
        return std::nullopt;
    return words;
}

void DamageMark::write(const QString& store, const QString& refusal)
{
    const auto state = damagedState(store);
    if (!state)
        return;
    // Written whole under another name first: a mark cut short names no file.
    QFile mark(pathFor(store) + ".new");
    const QByteArray text = *state + QString(refusal).replace('\n', ' ').toUtf8() + '\n';
    const bool written = mark.open(QIODevice::WriteOnly | QIODevice::Truncate) && mark.write(text) == text.size();
    mark.close();
    if (!written || ::rename(QFile::encodeName(mark.fileName()).constData(), QFile::encodeName(pathFor(store)).constData()) != 0)
        QFile::remove(mark.fileName());
}

void DamageMark::remove(const QString& store)
{
    QFile::remove(pathFor(store));
}

} // namespace store
