// Run-time binding to the CUPS client library.
#include "cupsbinding.h"

#include <dlfcn.h>

#include <initializer_list>

namespace {

#define CLX_COUNT_ONE(set, ret, name, args) +1
constexpr int kEntryPointCount = 0 CLX_CUPS_ENTRY_POINTS(CLX_COUNT_ONE);
#undef CLX_COUNT_ONE

// The record is the handle followed by one pointer per entry point.
static_assert(kEntryPointCount == 64, "the binding has 64 entry points");
static_assert(sizeof(CupsLibrary) == (kEntryPointCount + 1) * sizeof(void*),
              "every slot of CupsLibrary must be in the entry point list");

enum class BuiltinSet { NONE, ALONE, FILES, ARRAYS };

// One entry point: its name, the set its built-in belongs to, and how its
// slot is set and tested.
struct EntryPoint {
    const char* name;
    BuiltinSet set;
    void (*assign)(CupsLibrary*, void*);
    bool (*present)(const CupsLibrary*);
    void* builtin; // null for the set NONE
};

#define CLX_BUILTIN_OF_NONE(name) nullptr
#define CLX_BUILTIN_OF_ALONE(name) reinterpret_cast<void*>(&my_##name)
#define CLX_BUILTIN_OF_FILES(name) reinterpret_cast<void*>(&my_##name)
#define CLX_BUILTIN_OF_ARRAYS(name) reinterpret_cast<void*>(&my_##name)
#define CLX_ENTRY(set, ret, name, args)                                                            \
    {#name, BuiltinSet::set,                                                                       \
     [](CupsLibrary* lib, void* symbol) { lib->name = reinterpret_cast<pfn_##name>(symbol); },     \
     [](const CupsLibrary* lib) { return lib->name != nullptr; }, CLX_BUILTIN_OF_##set(name)},
const EntryPoint kEntryPoints[] = {CLX_CUPS_ENTRY_POINTS(CLX_ENTRY)};
#undef CLX_ENTRY
#undef CLX_BUILTIN_OF_NONE
#undef CLX_BUILTIN_OF_ALONE
#undef CLX_BUILTIN_OF_FILES
#undef CLX_BUILTIN_OF_ARRAYS

bool Missing(const CupsLibrary* lib, const EntryPoint& entry)
{
    return !entry.present(lib);
}

bool AnyMissing(const CupsLibrary* lib, BuiltinSet set)
{
    for (const EntryPoint& entry : kEntryPoints) {
        if (entry.set == set && Missing(lib, entry))
            return true;
    }
    return false;
}

void UseBuiltins(CupsLibrary* lib, BuiltinSet set)
{
    for (const EntryPoint& entry : kEntryPoints) {
        if (entry.set == set)
            entry.assign(lib, entry.builtin);
    }
}

} // namespace

const char* const g_cupsLibraryPathList[] = {
    "/usr/lib/libcups.so",
    "/usr/lib/libcups.so.2",
    "/usr/local/lib/libcups.so",
    "/usr/local/lib/libcups.so.2",
    "/usr/lib/aarch64-linux-gnu/libcups.so.2",
    "/usr/lib/i386-linux-gnu/libcups.so.2",
    "/usr/lib/mipsel-linux-gnu/libcups.so.2",
    "/usr/lib/mips64el-linux-gnuabi64/libcups.so.2",
    // Debian multiarch locations of the other architectures we build for,
    // then the usual place on 64-bit RPM-based systems.
    "/usr/lib/x86_64-linux-gnu/libcups.so.2",
    "/usr/lib/arm-linux-gnueabihf/libcups.so.2",
    "/usr/lib/powerpc64le-linux-gnu/libcups.so.2",
    "/usr/lib/s390x-linux-gnu/libcups.so.2",
    "/usr/lib/riscv64-linux-gnu/libcups.so.2",
    "/usr/lib64/libcups.so.2",
    // Any other architecture: wherever the dynamic loader finds it.
    kCupsSoname,
    nullptr,
};

const char* const g_cupsLibraryLoaderSearch[] = {kCupsSoname, nullptr};

#ifdef CLX_LIBCUPS_FROM_LOADER
const char* const* const g_cupsLibrarySearchList = g_cupsLibraryLoaderSearch;
#else
const char* const* const g_cupsLibrarySearchList = g_cupsLibraryPathList;
#endif

void* TryLibLocation(const char* path)
{
    if (path == nullptr) {
        return nullptr;
    }
    // Immediate binding: a library whose own dependencies cannot be resolved
    // must fail here, not at the first call in the middle of a job.
    return dlopen(path, RTLD_NOW);
}

int LoadCupsLibrary(CupsLibrary* lib)
{
    return LoadCupsLibraryFrom(lib, g_cupsLibrarySearchList);
}

int LoadCupsLibraryFrom(CupsLibrary* lib, const char* const* searchList)
{
    if (lib == nullptr) {
        return 1;
    }
    *lib = CupsLibrary{};
    if (searchList == nullptr) {
        return 1;
    }

    void* handle = nullptr;
    for (const char* const* path = searchList; *path != nullptr; ++path) {
        handle = TryLibLocation(*path);
        if (handle != nullptr) {
            break;
        }
    }
    if (handle == nullptr) {
        return 1;
    }
    lib->handle = handle;

    // Only the first library that loads is considered; an incomplete one is
    // not completed from another file, since mixing two libcups copies in one
    // process would hand objects of one to the other.
    for (const EntryPoint& entry : kEntryPoints)
        entry.assign(lib, dlsym(handle, entry.name));

    for (const EntryPoint& entry : kEntryPoints) {
        if (entry.set == BuiltinSet::ALONE && Missing(lib, entry))
            entry.assign(lib, entry.builtin);
    }
    // A set is replaced whole, present members included: a file opened by
    // the library must never reach a built-in, nor the reverse.
    for (BuiltinSet set : {BuiltinSet::FILES, BuiltinSet::ARRAYS}) {
        if (AnyMissing(lib, set))
            UseBuiltins(lib, set);
    }

    for (const EntryPoint& entry : kEntryPoints) {
        if (Missing(lib, entry)) {
            FreeCupsLibrary(lib);
            return 1;
        }
    }
    return 0;
}

void FreeCupsLibrary(CupsLibrary* lib)
{
    if (lib == nullptr || lib->handle == nullptr) {
        return;
    }
    dlclose(lib->handle);
    *lib = CupsLibrary{};
}
