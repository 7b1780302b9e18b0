/*
 * Wraps SQLite's default VFS in a copy whose xOpen puts a ShimFile around each file. SQLite then
 * calls through gMethods, which forwards to the real file; only shimWrite counts calls and can
 * raise the fault. Call install before opening a database, since files opened earlier bypass the
 * shim, and then arm. The counter and target are plain globals shared by all open files.
 */
#include "FaultVfs.h"

#include <sqlite3.h>

#include <csignal>

namespace faultvfs
{

namespace
{

// SQLite allocates this and knows it as a sqlite3_file, so `base` must stay the first member for
// the casts to hold.
struct ShimFile
{
    sqlite3_file base;
    sqlite3_file* real; // the system layer's file, in the same allocation right after this
};

// Null until the first install, so it also tells whether the shim has been set up.
sqlite3_vfs* gReal = nullptr;
sqlite3_vfs gShim{};
sqlite3_io_methods gMethods{};

// 0 means disarmed.
int gTarget = 0;
int gCount = 0;
Fault gFault = Fault::Kill;

sqlite3_file* real(sqlite3_file* f)
{
    return reinterpret_cast<ShimFile*>(f)->real;
}

int shimClose(sqlite3_file* f)
{
    return real(f)->pMethods->xClose(real(f));
}

int shimRead(sqlite3_file* f, void* data, int amount, sqlite3_int64 offset)
{
    return real(f)->pMethods->xRead(real(f), data, amount, offset);
}

int shimWrite(sqlite3_file* f, const void* data, int amount, sqlite3_int64 offset)
{
    // Counts only while armed. The count runs on past the target, so the fault strikes once: after
    // arm(3), writes 1 and 2 pass, 3 fails and 4 passes.
    if (gTarget > 0 && ++gCount == gTarget)
    {
        if (gFault == Fault::Kill)
        {
            // SIGKILL cannot be caught, so no destructor or rollback runs and this write never
            // reaches the file.
            std::raise(SIGKILL);
        }
        return SQLITE_FULL;
    }
    return real(f)->pMethods->xWrite(real(f), data, amount, offset);
}

int shimTruncate(sqlite3_file* f, sqlite3_int64 size)
{
    return real(f)->pMethods->xTruncate(real(f), size);
}

int shimSync(sqlite3_file* f, int flags)
{
    return real(f)->pMethods->xSync(real(f), flags);
}

int shimFileSize(sqlite3_file* f, sqlite3_int64* size)
{
    return real(f)->pMethods->xFileSize(real(f), size);
}

int shimLock(sqlite3_file* f, int level)
{
    return real(f)->pMethods->xLock(real(f), level);
}

int shimUnlock(sqlite3_file* f, int level)
{
    return real(f)->pMethods->xUnlock(real(f), level);
}

int shimCheckReservedLock(sqlite3_file* f, int* out)
{
    return real(f)->pMethods->xCheckReservedLock(real(f), out);
}

int shimFileControl(sqlite3_file* f, int op, void* arg)
{
    return real(f)->pMethods->xFileControl(real(f), op, arg);
}

int shimSectorSize(sqlite3_file* f)
{
    return real(f)->pMethods->xSectorSize(real(f));
}

int shimDeviceCharacteristics(sqlite3_file* f)
{
    return real(f)->pMethods->xDeviceCharacteristics(real(f));
}

// This and the next three calls serve the shared memory of the WAL index.
int shimShmMap(sqlite3_file* f, int page, int size, int extend, void volatile** out)
{
    return real(f)->pMethods->xShmMap(real(f), page, size, extend, out);
}

int shimShmLock(sqlite3_file* f, int offset, int n, int flags)
{
    return real(f)->pMethods->xShmLock(real(f), offset, n, flags);
}

void shimShmBarrier(sqlite3_file* f)
{
    real(f)->pMethods->xShmBarrier(real(f));
}

int shimShmUnmap(sqlite3_file* f, int deleteFlag)
{
    return real(f)->pMethods->xShmUnmap(real(f), deleteFlag);
}

// No memory-mapped pages: every write goes through xWrite, where the fault waits.
int shimFetch(sqlite3_file*, sqlite3_int64, int, void** out)
{
    *out = nullptr;
    // A null page with SQLITE_OK is no error; SQLite falls back to xRead.
    return SQLITE_OK;
}

int shimUnfetch(sqlite3_file*, sqlite3_int64, void*)
{
    return SQLITE_OK;
}

int shimOpen(sqlite3_vfs*, const char* name, sqlite3_file* file, int flags, int* outFlags)
{
    auto* shim = reinterpret_cast<ShimFile*>(file);
    shim->real = reinterpret_cast<sqlite3_file*>(shim + 1);
    // SQLite calls xClose after a failed open if the methods are set, so they stay null until the
    // real file is open.
    shim->base.pMethods = nullptr;
    // The real layer gets its own VFS pointer, not the shim's.
    const int code = gReal->xOpen(gReal, name, shim->real, flags, outFlags);
    if (code == SQLITE_OK && shim->real->pMethods != nullptr)
    {
        shim->base.pMethods = &gMethods;
    }
    return code;
}

} // namespace

void install()
{
    if (gReal == nullptr)
    {
        gReal = sqlite3_vfs_find(nullptr);
        // The copy keeps the system's functions for everything but opening, such as deleting
        // files.
        gShim = *gReal;
        // Room for both structures in the single block SQLite allocates per file.
        gShim.szOsFile = static_cast<int>(sizeof(ShimFile)) + gReal->szOsFile;
        gShim.zName = "faultvfs";
        gShim.pNext = nullptr;
        gShim.xOpen = shimOpen;
        // Version 3 of the table is the one that includes xFetch and xUnfetch.
        gMethods = sqlite3_io_methods{3,
                                      shimClose,
                                      shimRead,
                                      shimWrite,
                                      shimTruncate,
                                      shimSync,
                                      shimFileSize,
                                      shimLock,
                                      shimUnlock,
                                      shimCheckReservedLock,
                                      shimFileControl,
                                      shimSectorSize,
                                      shimDeviceCharacteristics,
                                      shimShmMap,
                                      shimShmLock,
                                      shimShmBarrier,
                                      shimShmUnmap,
                                      shimFetch,
                                      shimUnfetch};
    }
    // Runs on every call, so install works again after uninstall; the 1 makes the shim the
    // default.
    sqlite3_vfs_register(&gShim, 1);
}

void uninstall()
{
    disarm();
    if (gReal != nullptr)
    {
        sqlite3_vfs_register(gReal, 1);
        sqlite3_vfs_unregister(&gShim);
    }
}

void arm(int nth, Fault fault)
{
    gCount = 0;
    gTarget = nth;
    gFault = fault;
}

void disarm()
{
    // gCount is left alone, so writesSinceArmed can still be read afterwards.
    gTarget = 0;
}

int writesSinceArmed()
{
    return gCount;
}

} // namespace faultvfs
