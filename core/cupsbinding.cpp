// Run-time binding to the CUPS client library.
#include "cupsbinding.h"

#include <dlfcn.h>

// Every entry point of the binding, in look-up order (the order of the
// record's slots). One list serves the look-up and the completeness check,
// so the two cannot drift apart.
#define CLX_CUPS_ENTRY_POINTS(X)                                                                   \
    X(cupsGetDests)                                                                                \
    X(cupsSetDests)                                                                                \
    X(cupsFreeDests)                                                                               \
    X(cupsGetDest)                                                                                 \
    X(cupsAddOption)                                                                               \
    X(cupsParseOptions)                                                                            \
    X(cupsMarkOptions)                                                                             \
    X(cupsGetOption)                                                                               \
    X(cupsFreeOptions)                                                                             \
    X(cupsGetPPD)                                                                                  \
    X(cupsTempFile2)                                                                               \
    X(ppdOpenFile)                                                                                 \
    X(ppdClose)                                                                                    \
    X(ppdMarkDefaults)                                                                             \
    X(ppdFindOption)                                                                               \
    X(ppdFindChoice)                                                                               \
    X(ppdMarkOption)                                                                               \
    X(ppdFindMarkedChoice)                                                                         \
    X(ppdPageSize)                                                                                 \
    X(ppdFindAttr)                                                                                 \
    X(ppdFindNextAttr)                                                                             \
    X(ppdIsMarked)                                                                                 \
    X(ppdLocalize)                                                                                 \
    X(cupsFileClose)                                                                               \
    X(cupsFileGetLine)                                                                             \
    X(cupsFileOpen)                                                                                \
    X(cupsFileOpenFd)                                                                              \
    X(cupsFileStdin)                                                                               \
    X(cupsFileWrite)                                                                               \
    X(cupsFileTell)                                                                                \
    X(cupsFileRead)                                                                                \
    X(cupsFileSeek)                                                                                \
    X(cupsFileRewind)                                                                              \
    X(cupsArrayAdd)                                                                                \
    X(cupsArrayNew)                                                                                \
    X(cupsArrayCount)                                                                              \
    X(cupsArrayFirst)                                                                              \
    X(cupsArrayLast)                                                                               \
    X(cupsArrayIndex)                                                                              \
    X(cupsLangDefault)                                                                             \
    X(cupsLangFree)

// The file functions share one object type, so they are only usable as a set
// that comes from one place.
#define CLX_CUPS_FILE_GROUP(X)                                                                     \
    X(cupsTempFile2)                                                                               \
    X(cupsFileClose)                                                                               \
    X(cupsFileGetLine)                                                                             \
    X(cupsFileOpen)                                                                                \
    X(cupsFileOpenFd)                                                                              \
    X(cupsFileStdin)                                                                               \
    X(cupsFileWrite)                                                                               \
    X(cupsFileTell)                                                                                \
    X(cupsFileRead)                                                                                \
    X(cupsFileSeek)                                                                                \
    X(cupsFileRewind)

// Likewise for the array functions.
#define CLX_CUPS_ARRAY_GROUP(X)                                                                    \
    X(cupsArrayAdd)                                                                                \
    X(cupsArrayNew)                                                                                \
    X(cupsArrayCount)                                                                              \
    X(cupsArrayFirst)                                                                              \
    X(cupsArrayLast)                                                                               \
    X(cupsArrayIndex)

namespace {

#define CLX_COUNT_ONE(name) +1
constexpr int kEntryPointCount = 0 CLX_CUPS_ENTRY_POINTS(CLX_COUNT_ONE);
#undef CLX_COUNT_ONE

// The record is the handle followed by one pointer per entry point; a slot
// added to the record but not to the list (or the reverse) breaks the build.
static_assert(kEntryPointCount == 41, "the binding has 41 entry points");
static_assert(sizeof(CupsLibrary) == (kEntryPointCount + 1) * sizeof(void*),
              "every slot of CupsLibrary must be in the entry point list");

} // namespace

const char* const g_cupsLibrarySearchList[] = {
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
    nullptr,
};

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
#define CLX_LOOK_UP(name) lib->name = reinterpret_cast<pfn_##name>(dlsym(handle, #name));
    CLX_CUPS_ENTRY_POINTS(CLX_LOOK_UP)
#undef CLX_LOOK_UP

    if (lib->ppdLocalize == nullptr) {
        lib->ppdLocalize = my_ppdLocalize;
    }

    // A group is replaced whole, present members included: a file opened by
    // the library must never reach a built-in, nor the reverse.
#define CLX_ABSENT(name) || lib->name == nullptr
#define CLX_USE_BUILTIN(name) lib->name = my_##name;
    if (false CLX_CUPS_FILE_GROUP(CLX_ABSENT)) {
        CLX_CUPS_FILE_GROUP(CLX_USE_BUILTIN)
    }
    if (false CLX_CUPS_ARRAY_GROUP(CLX_ABSENT)) {
        CLX_CUPS_ARRAY_GROUP(CLX_USE_BUILTIN)
    }
#undef CLX_USE_BUILTIN

    if (lib->cupsLangDefault == nullptr) {
        lib->cupsLangDefault = my_cupsLangDefault;
    }

    if (false CLX_CUPS_ENTRY_POINTS(CLX_ABSENT)) {
        FreeCupsLibrary(lib);
        return 1;
    }
#undef CLX_ABSENT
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
