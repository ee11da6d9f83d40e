#include "store/FileSnapshot.h"

#include <QFile>

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <sys/stat.h>

// SQLite's recovery (a hot rollback journal played back, a write-ahead log
// read in) runs here on files opened read-only: what it writes stays in
// memory, the files beside the store are neither made nor removed, and the
// write-ahead log's index lives in memory (exclusive locking mode), so no
// "-shm" appears either. Locks above shared are only pretended: the real
// shared lock keeps writers from committing while the snapshot is read.

namespace store {

namespace {

constexpr sqlite3_int64 kChunk = 4096;

// One file as SQLite sees it: the bytes on disk (when there is a file)
// under the chunks written since, cut at the last truncation.
struct Overlay
{
    bool onDisk = false;
    sqlite3_int64 size = 0;
    sqlite3_int64 diskValid = 0; // bytes of the file on disk that still count
    std::map<sqlite3_int64, std::vector<char>> chunks;
};

struct SnapshotVfs;

struct SnapshotFile
{
    sqlite3_file base;
    SnapshotVfs* vfs;
    std::shared_ptr<Overlay>* overlay; // owned
    sqlite3_file* disk;                // the file opened read-only, or null
    bool mainDb;
    bool sharedOnDisk;
};

struct SnapshotVfs
{
    sqlite3_vfs vfs;
    sqlite3_vfs* real;
    std::string name;
    std::map<std::string, std::shared_ptr<Overlay>> files;
    std::set<std::string> deleted;
    bool mainWritten = false;
};

SnapshotVfs* stateOf(sqlite3_vfs* vfs)
{
    return static_cast<SnapshotVfs*>(vfs->pAppData);
}

SnapshotFile* fileOf(sqlite3_file* f)
{
    return reinterpret_cast<SnapshotFile*>(f);
}

// Bytes on disk that the snapshot counts on: a read that fails, or comes back
// short because the file shrank since, is an I/O error, not zeros to be
// judged as damage.
int readDisk(SnapshotFile* f, char* out, sqlite3_int64 amount, sqlite3_int64 offset)
{
    const int rc = f->disk->pMethods->xRead(f->disk, out, int(amount), offset);
    return rc == SQLITE_IOERR_SHORT_READ ? SQLITE_IOERR_READ : rc;
}

// Bytes from the disk where they still count, zeros elsewhere.
int readBelow(SnapshotFile* f, char* out, sqlite3_int64 amount, sqlite3_int64 offset)
{
    const Overlay& o = **f->overlay;
    sqlite3_int64 fromDisk = 0;
    if (f->disk && offset < o.diskValid)
        fromDisk = std::min(amount, o.diskValid - offset);
    if (fromDisk > 0) {
        if (const int rc = readDisk(f, out, fromDisk, offset); rc != SQLITE_OK)
            return rc;
    }
    if (fromDisk < amount)
        std::memset(out + fromDisk, 0, size_t(amount - fromDisk));
    return SQLITE_OK;
}

int xClose(sqlite3_file* file)
{
    SnapshotFile* f = fileOf(file);
    if (f->disk) {
        if (f->sharedOnDisk)
            f->disk->pMethods->xUnlock(f->disk, SQLITE_LOCK_NONE);
        f->disk->pMethods->xClose(f->disk);
        sqlite3_free(f->disk);
        f->disk = nullptr;
    }
    delete f->overlay;
    f->overlay = nullptr;
    return SQLITE_OK;
}

int xRead(sqlite3_file* file, void* buffer, int amount, sqlite3_int64 offset)
{
    SnapshotFile* f = fileOf(file);
    const Overlay& o = **f->overlay;
    char* out = static_cast<char*>(buffer);
    const sqlite3_int64 end = offset + amount;
    if (o.chunks.empty() && end <= std::min(o.size, o.diskValid) && f->disk)
        return readDisk(f, out, amount, offset);
    for (sqlite3_int64 at = offset; at < end;) {
        const sqlite3_int64 index = at / kChunk;
        const sqlite3_int64 chunkEnd = std::min((index + 1) * kChunk, end);
        if (const auto it = o.chunks.find(index); it != o.chunks.end())
            std::memcpy(out + (at - offset), it->second.data() + (at - index * kChunk), size_t(chunkEnd - at));
        else if (const int rc = readBelow(f, out + (at - offset), chunkEnd - at, at); rc != SQLITE_OK)
            return rc;
        at = chunkEnd;
    }
    if (end > o.size) {
        const sqlite3_int64 from = std::max(offset, o.size);
        std::memset(out + (from - offset), 0, size_t(end - from));
        return SQLITE_IOERR_SHORT_READ;
    }
    return SQLITE_OK;
}

int xWrite(sqlite3_file* file, const void* buffer, int amount, sqlite3_int64 offset)
{
    SnapshotFile* f = fileOf(file);
    Overlay& o = **f->overlay;
    const char* in = static_cast<const char*>(buffer);
    const sqlite3_int64 end = offset + amount;
    for (sqlite3_int64 at = offset; at < end;) {
        const sqlite3_int64 index = at / kChunk;
        const sqlite3_int64 chunkEnd = std::min((index + 1) * kChunk, end);
        auto it = o.chunks.find(index);
        if (it == o.chunks.end()) {
            std::vector<char> chunk(kChunk);
            if (const int rc = readBelow(f, chunk.data(), kChunk, index * kChunk); rc != SQLITE_OK)
                return rc;
            // Bytes past the end of the file are zeros, whatever the disk held there.
            if (o.size < (index + 1) * kChunk)
                std::memset(chunk.data() + std::max<sqlite3_int64>(0, o.size - index * kChunk), 0,
                            size_t((index + 1) * kChunk - std::max(o.size, index * kChunk)));
            it = o.chunks.emplace(index, std::move(chunk)).first;
        }
        std::memcpy(it->second.data() + (at - index * kChunk), in + (at - offset), size_t(chunkEnd - at));
        at = chunkEnd;
    }
    o.size = std::max(o.size, end);
    if (f->mainDb)
        f->vfs->mainWritten = true;
    return SQLITE_OK;
}

int xTruncate(sqlite3_file* file, sqlite3_int64 size)
{
    SnapshotFile* f = fileOf(file);
    Overlay& o = **f->overlay;
    if (size < o.size && f->mainDb)
        f->vfs->mainWritten = true;
    o.size = size;
    o.diskValid = std::min(o.diskValid, size);
    o.chunks.erase(o.chunks.lower_bound((size + kChunk - 1) / kChunk), o.chunks.end());
    if (const auto it = o.chunks.find(size / kChunk); it != o.chunks.end())
        std::memset(it->second.data() + (size % kChunk), 0, size_t(kChunk - size % kChunk));
    return SQLITE_OK;
}

int xSync(sqlite3_file*, int)
{
    return SQLITE_OK;
}

int xFileSize(sqlite3_file* file, sqlite3_int64* size)
{
    *size = (*fileOf(file)->overlay)->size;
    return SQLITE_OK;
}

int xLock(sqlite3_file* file, int level)
{
    SnapshotFile* f = fileOf(file);
    if (f->disk && f->mainDb && !f->sharedOnDisk) {
        const int rc = f->disk->pMethods->xLock(f->disk, SQLITE_LOCK_SHARED);
        if (rc != SQLITE_OK)
            return rc;
        f->sharedOnDisk = true;
    }
    (void)level;
    return SQLITE_OK;
}

int xUnlock(sqlite3_file* file, int level)
{
    SnapshotFile* f = fileOf(file);
    if (level == SQLITE_LOCK_NONE && f->sharedOnDisk) {
        f->disk->pMethods->xUnlock(f->disk, SQLITE_LOCK_NONE);
        f->sharedOnDisk = false;
    }
    return SQLITE_OK;
}

int xCheckReservedLock(sqlite3_file* file, int* out)
{
    SnapshotFile* f = fileOf(file);
    *out = 0;
    return f->disk ? f->disk->pMethods->xCheckReservedLock(f->disk, out) : SQLITE_OK;
}

int xFileControl(sqlite3_file*, int, void*)
{
    return SQLITE_NOTFOUND;
}

int xSectorSize(sqlite3_file*)
{
    return 512;
}

int xDeviceCharacteristics(sqlite3_file*)
{
    return 0;
}

const sqlite3_io_methods kMethods = {
    1, xClose, xRead, xWrite, xTruncate, xSync, xFileSize, xLock, xUnlock, xCheckReservedLock,
    xFileControl, xSectorSize, xDeviceCharacteristics,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
};

int vfsOpen(sqlite3_vfs* vfs, const char* name, sqlite3_file* file, int flags, int* outFlags)
{
    SnapshotVfs* state = stateOf(vfs);
    SnapshotFile* f = fileOf(file);
    std::memset(f, 0, sizeof(SnapshotFile));
    f->vfs = state;
    f->mainDb = (flags & SQLITE_OPEN_MAIN_DB) != 0;
    const std::string key = name ? std::string(name) : std::string();
    std::shared_ptr<Overlay> overlay;
    if (!key.empty()) {
        if (const auto it = state->files.find(key); it != state->files.end())
            overlay = it->second;
    }
    if (!overlay) {
        overlay = std::make_shared<Overlay>();
        if (!key.empty() && !state->deleted.count(key)) {
            int exists = 0;
            state->real->xAccess(state->real, name, SQLITE_ACCESS_EXISTS, &exists);
            overlay->onDisk = exists != 0;
        }
        if (!overlay->onDisk && !(flags & SQLITE_OPEN_CREATE) && !key.empty())
            return SQLITE_CANTOPEN;
    }
    if (overlay->onDisk) {
        auto* disk = static_cast<sqlite3_file*>(sqlite3_malloc(state->real->szOsFile));
        if (!disk)
            return SQLITE_NOMEM;
        std::memset(disk, 0, size_t(state->real->szOsFile));
        const int diskFlags = (flags & (SQLITE_OPEN_MAIN_DB | SQLITE_OPEN_MAIN_JOURNAL | SQLITE_OPEN_WAL | SQLITE_OPEN_SUPER_JOURNAL))
            | SQLITE_OPEN_READONLY;
        int rc = state->real->xOpen(state->real, name, disk, diskFlags, nullptr);
        if (rc != SQLITE_OK) {
            if (disk->pMethods)
                disk->pMethods->xClose(disk);
            sqlite3_free(disk);
            return rc;
        }
        f->disk = disk;
        if (!state->files.count(key)) {
            sqlite3_int64 size = 0;
            rc = disk->pMethods->xFileSize(disk, &size);
            if (rc != SQLITE_OK) {
                disk->pMethods->xClose(disk);
                sqlite3_free(disk);
                f->disk = nullptr;
                return rc;
            }
            overlay->size = overlay->diskValid = size;
        }
    }
    if (!key.empty())
        state->files[key] = overlay;
    f->overlay = new std::shared_ptr<Overlay>(std::move(overlay));
    f->base.pMethods = &kMethods;
    if (outFlags)
        *outFlags = flags;
    return SQLITE_OK;
}

int vfsDelete(sqlite3_vfs* vfs, const char* name, int)
{
    SnapshotVfs* state = stateOf(vfs);
    state->files.erase(name);
    state->deleted.insert(name);
    return SQLITE_OK;
}

int vfsAccess(sqlite3_vfs* vfs, const char* name, int what, int* out)
{
    SnapshotVfs* state = stateOf(vfs);
    if (state->files.count(name)) {
        *out = 1;
        return SQLITE_OK;
    }
    if (state->deleted.count(name)) {
        *out = 0;
        return SQLITE_OK;
    }
    return state->real->xAccess(state->real, name, what == SQLITE_ACCESS_READWRITE ? SQLITE_ACCESS_EXISTS : what, out);
}

int vfsFullPathname(sqlite3_vfs* vfs, const char* name, int size, char* out)
{
    sqlite3_vfs* real = stateOf(vfs)->real;
    return real->xFullPathname(real, name, size, out);
}

int vfsRandomness(sqlite3_vfs* vfs, int size, char* out)
{
    sqlite3_vfs* real = stateOf(vfs)->real;
    return real->xRandomness(real, size, out);
}

int vfsSleep(sqlite3_vfs* vfs, int microseconds)
{
    sqlite3_vfs* real = stateOf(vfs)->real;
    return real->xSleep(real, microseconds);
}

int vfsCurrentTime(sqlite3_vfs* vfs, double* out)
{
    sqlite3_vfs* real = stateOf(vfs)->real;
    return real->xCurrentTime(real, out);
}

int vfsGetLastError(sqlite3_vfs* vfs, int size, char* out)
{
    sqlite3_vfs* real = stateOf(vfs)->real;
    return real->xGetLastError(real, size, out);
}

int vfsCurrentTimeInt64(sqlite3_vfs* vfs, sqlite3_int64* out)
{
    sqlite3_vfs* real = stateOf(vfs)->real;
    return real->xCurrentTimeInt64(real, out);
}

std::string nextVfsName()
{
    static std::atomic<unsigned> counter{0};
    return "quillmere-snapshot-" + std::to_string(++counter);
}

} // namespace

struct FileSnapshot::Vfs : SnapshotVfs
{
};

// The log as it lies on disk: a commit grows it, a checkpoint that restarts
// or truncates it writes a new header (new salts) or cuts it. Its index in
// shared memory begins with two copies of a header whose change counter
// every commit and every restart of the log increments (bytes 0-47), and the
// count of log frames already moved into the file (bytes 96-99); the read
// marks and locks after it change with every reader and are left out.
FileSnapshot::LogState FileSnapshot::LogState::of(const QString& path)
{
    LogState state;
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) == 0) {
        state.fileSize = info.st_size;
        state.fileChanged = qint64(info.st_ctim.tv_sec) * 1000000000 + info.st_ctim.tv_nsec;
        state.fileModified = qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    }
    QFile index(path + "-shm");
    if (index.open(QIODevice::ReadOnly)) {
        const QByteArray head = index.read(136);
        // Both copies of the header, so that one caught half-written shows as a move.
        state.index = head.left(96) + head.mid(96, 4);
    }
    QFile log(path + "-wal");
    if (!log.open(QIODevice::ReadOnly))
        return state;
    state.there = true;
    state.size = log.size();
    state.header = log.read(32);
    return state;
}

FileSnapshot::FileSnapshot(const QString& path) : m_path(path), m_log(LogState::of(path)), m_vfs(std::make_unique<Vfs>())
{
    SnapshotVfs& s = *m_vfs;
    s.real = sqlite3_vfs_find(nullptr);
    s.name = nextVfsName();
    s.vfs = {};
    s.vfs.iVersion = 2;
    s.vfs.szOsFile = int(sizeof(SnapshotFile));
    s.vfs.mxPathname = s.real->mxPathname;
    s.vfs.zName = s.name.c_str();
    s.vfs.pAppData = &s;
    s.vfs.xOpen = vfsOpen;
    s.vfs.xDelete = vfsDelete;
    s.vfs.xAccess = vfsAccess;
    s.vfs.xFullPathname = vfsFullPathname;
    s.vfs.xRandomness = vfsRandomness;
    s.vfs.xSleep = vfsSleep;
    s.vfs.xCurrentTime = vfsCurrentTime;
    s.vfs.xGetLastError = vfsGetLastError;
    s.vfs.xCurrentTimeInt64 = vfsCurrentTimeInt64;
    sqlite3_vfs_register(&s.vfs, 0);
    // Read-write for SQLite, so that it recovers the file as it would on a
    // real open; nothing reaches the disk.
    const int rc = sqlite3_open_v2(path.toUtf8().constData(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX,
                                   s.name.c_str());
    if (rc != SQLITE_OK) {
        m_error = m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QString("out of memory");
        sqlite3_close_v2(m_db);
        m_db = nullptr;
        return;
    }
    sqlite3_extended_result_codes(m_db, 1);
    // Without it the log's index would be made beside the file.
    if (sqlite3_exec(m_db, "PRAGMA locking_mode=EXCLUSIVE", nullptr, nullptr, nullptr) != SQLITE_OK) {
        m_error = QString::fromUtf8(sqlite3_errmsg(m_db));
        sqlite3_close_v2(m_db);
        m_db = nullptr;
    }
}

FileSnapshot::~FileSnapshot()
{
    if (m_db)
        sqlite3_close_v2(m_db);
    sqlite3_vfs_unregister(&m_vfs->vfs);
}

bool FileSnapshot::recoveryChangesFile() const
{
    return m_vfs->mainWritten;
}

bool FileSnapshot::logMoved() const
{
    return !(LogState::of(m_path) == m_log);
}

} // namespace store
