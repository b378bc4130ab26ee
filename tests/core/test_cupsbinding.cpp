// The CUPS library binding: which library is loaded and how its gaps are
// filled, and the built-in file and array functions held to the behaviour of
// libcups itself.
#include "cupsbinding.h"
#include "cupsd_harness.h"
#include "test_files.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <map>
#include <ostream>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Every slot must have the exact type of the libcups function it is looked up
// as: a mismatch compiles silently with dlsym and breaks only at run time.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#define CLX_SAME_TYPE(name)                                                                        \
    static_assert(std::is_same_v<decltype(CupsLibrary::name), decltype(&::name)>,                  \
                  #name " must have the libcups signature");
// Each check compares a slot's type with that of the declaration in the included CUPS headers.
// Deprecation warnings on these names are silenced only around this list.
CLX_SAME_TYPE(cupsGetDests)
CLX_SAME_TYPE(cupsSetDests)
CLX_SAME_TYPE(cupsFreeDests)
CLX_SAME_TYPE(cupsGetDest)
CLX_SAME_TYPE(cupsAddOption)
CLX_SAME_TYPE(cupsParseOptions)
CLX_SAME_TYPE(cupsMarkOptions)
CLX_SAME_TYPE(cupsGetOption)
CLX_SAME_TYPE(cupsFreeOptions)
CLX_SAME_TYPE(cupsGetPPD)
CLX_SAME_TYPE(cupsTempFile2)
CLX_SAME_TYPE(ppdOpenFile)
CLX_SAME_TYPE(ppdClose)
CLX_SAME_TYPE(ppdMarkDefaults)
CLX_SAME_TYPE(ppdFindOption)
CLX_SAME_TYPE(ppdFindChoice)
CLX_SAME_TYPE(ppdMarkOption)
CLX_SAME_TYPE(ppdFindMarkedChoice)
CLX_SAME_TYPE(ppdPageSize)
CLX_SAME_TYPE(ppdFindAttr)
CLX_SAME_TYPE(ppdFindNextAttr)
CLX_SAME_TYPE(ppdIsMarked)
CLX_SAME_TYPE(ppdLocalize)
CLX_SAME_TYPE(cupsFileClose)
CLX_SAME_TYPE(cupsFileGetLine)
CLX_SAME_TYPE(cupsFileOpen)
CLX_SAME_TYPE(cupsFileOpenFd)
CLX_SAME_TYPE(cupsFileStdin)
CLX_SAME_TYPE(cupsFileWrite)
CLX_SAME_TYPE(cupsFileTell)
CLX_SAME_TYPE(cupsFileRead)
CLX_SAME_TYPE(cupsFileSeek)
CLX_SAME_TYPE(cupsFileRewind)
CLX_SAME_TYPE(cupsArrayAdd)
CLX_SAME_TYPE(cupsArrayNew)
CLX_SAME_TYPE(cupsArrayCount)
CLX_SAME_TYPE(cupsArrayFirst)
CLX_SAME_TYPE(cupsArrayLast)
CLX_SAME_TYPE(cupsArrayIndex)
CLX_SAME_TYPE(cupsLangDefault)
CLX_SAME_TYPE(cupsLangFree)
CLX_SAME_TYPE(cupsServer)
CLX_SAME_TYPE(ippPort)
CLX_SAME_TYPE(cupsEncryption)
CLX_SAME_TYPE(httpConnect2)
CLX_SAME_TYPE(httpSetTimeout)
CLX_SAME_TYPE(httpClose)
CLX_SAME_TYPE(cupsGetDests2)
CLX_SAME_TYPE(cupsGetFd)
CLX_SAME_TYPE(httpAssembleURI)
CLX_SAME_TYPE(ippNewRequest)
CLX_SAME_TYPE(ippAddString)
CLX_SAME_TYPE(cupsDoRequest)
CLX_SAME_TYPE(ippDelete)
CLX_SAME_TYPE(cupsLastError)
CLX_SAME_TYPE(ippFindAttribute)
CLX_SAME_TYPE(ippGetCount)
CLX_SAME_TYPE(ippGetInteger)
CLX_SAME_TYPE(ippGetString)
CLX_SAME_TYPE(ippAddStrings)
CLX_SAME_TYPE(ippFirstAttribute)
CLX_SAME_TYPE(ippNextAttribute)
CLX_SAME_TYPE(ippGetName)
CLX_SAME_TYPE(ippGetGroupTag)
#undef CLX_SAME_TYPE
#pragma GCC diagnostic pop

// The built-ins must be drop-in replacements too.
#define CLX_BUILTIN_TYPE(name)                                                                     \
    static_assert(std::is_same_v<decltype(CupsLibrary::name), decltype(&my_##name)>,               \
                  "my_" #name " must fit the " #name " slot");
CLX_BUILTIN_TYPE(ppdLocalize)
CLX_BUILTIN_TYPE(cupsTempFile2)
CLX_BUILTIN_TYPE(cupsFileClose)
CLX_BUILTIN_TYPE(cupsFileGetLine)
CLX_BUILTIN_TYPE(cupsFileOpen)
CLX_BUILTIN_TYPE(cupsFileOpenFd)
CLX_BUILTIN_TYPE(cupsFileStdin)
CLX_BUILTIN_TYPE(cupsFileWrite)
CLX_BUILTIN_TYPE(cupsFileTell)
CLX_BUILTIN_TYPE(cupsFileRead)
CLX_BUILTIN_TYPE(cupsFileSeek)
CLX_BUILTIN_TYPE(cupsFileRewind)
CLX_BUILTIN_TYPE(cupsArrayAdd)
CLX_BUILTIN_TYPE(cupsArrayNew)
CLX_BUILTIN_TYPE(cupsArrayCount)
CLX_BUILTIN_TYPE(cupsArrayFirst)
CLX_BUILTIN_TYPE(cupsArrayLast)
CLX_BUILTIN_TYPE(cupsArrayIndex)
CLX_BUILTIN_TYPE(cupsLangDefault)
#undef CLX_BUILTIN_TYPE

template <typename F>
void* Address(F function)
{
    // Converting a function pointer to void* is conditionally supported in C++, but it is what
    // dlsym results are compared with. It lets slots of different types be checked in one loop.
    return reinterpret_cast<void*>(function);
}

// A record slot reduced to a name and an untyped address, so every slot can be compared against
// dlsym or the built-ins in the same way.
struct Slot {
    std::string name;
    void* address;
};

// The record's entry points with the libcups names they are looked up by.
std::vector<Slot> SlotsOf(const CupsLibrary& lib)
{
    // The list must name every slot of CupsLibrary under the exact symbol it is looked up by. A
    // slot left out here is never checked by the gap or shipped-library tests.
    return {
        {"cupsGetDests", Address(lib.cupsGetDests)},
        {"cupsSetDests", Address(lib.cupsSetDests)},
        {"cupsFreeDests", Address(lib.cupsFreeDests)},
        {"cupsGetDest", Address(lib.cupsGetDest)},
        {"cupsAddOption", Address(lib.cupsAddOption)},
        {"cupsParseOptions", Address(lib.cupsParseOptions)},
        {"cupsMarkOptions", Address(lib.cupsMarkOptions)},
        {"cupsGetOption", Address(lib.cupsGetOption)},
        {"cupsFreeOptions", Address(lib.cupsFreeOptions)},
        {"cupsGetPPD", Address(lib.cupsGetPPD)},
        {"cupsTempFile2", Address(lib.cupsTempFile2)},
        {"ppdOpenFile", Address(lib.ppdOpenFile)},
        {"ppdClose", Address(lib.ppdClose)},
        {"ppdMarkDefaults", Address(lib.ppdMarkDefaults)},
        {"ppdFindOption", Address(lib.ppdFindOption)},
        {"ppdFindChoice", Address(lib.ppdFindChoice)},
        {"ppdMarkOption", Address(lib.ppdMarkOption)},
        {"ppdFindMarkedChoice", Address(lib.ppdFindMarkedChoice)},
        {"ppdPageSize", Address(lib.ppdPageSize)},
        {"ppdFindAttr", Address(lib.ppdFindAttr)},
        {"ppdFindNextAttr", Address(lib.ppdFindNextAttr)},
        {"ppdIsMarked", Address(lib.ppdIsMarked)},
        {"ppdLocalize", Address(lib.ppdLocalize)},
        {"cupsFileClose", Address(lib.cupsFileClose)},
        {"cupsFileGetLine", Address(lib.cupsFileGetLine)},
        {"cupsFileOpen", Address(lib.cupsFileOpen)},
        {"cupsFileOpenFd", Address(lib.cupsFileOpenFd)},
        {"cupsFileStdin", Address(lib.cupsFileStdin)},
        {"cupsFileWrite", Address(lib.cupsFileWrite)},
        {"cupsFileTell", Address(lib.cupsFileTell)},
        {"cupsFileRead", Address(lib.cupsFileRead)},
        {"cupsFileSeek", Address(lib.cupsFileSeek)},
        {"cupsFileRewind", Address(lib.cupsFileRewind)},
        {"cupsArrayAdd", Address(lib.cupsArrayAdd)},
        {"cupsArrayNew", Address(lib.cupsArrayNew)},
        {"cupsArrayCount", Address(lib.cupsArrayCount)},
        {"cupsArrayFirst", Address(lib.cupsArrayFirst)},
        {"cupsArrayLast", Address(lib.cupsArrayLast)},
        {"cupsArrayIndex", Address(lib.cupsArrayIndex)},
        {"cupsLangDefault", Address(lib.cupsLangDefault)},
        {"cupsLangFree", Address(lib.cupsLangFree)},
        {"cupsServer", Address(lib.cupsServer)},
        {"ippPort", Address(lib.ippPort)},
        {"cupsEncryption", Address(lib.cupsEncryption)},
        {"httpConnect2", Address(lib.httpConnect2)},
        {"httpSetTimeout", Address(lib.httpSetTimeout)},
        {"httpClose", Address(lib.httpClose)},
        {"cupsGetDests2", Address(lib.cupsGetDests2)},
        {"cupsGetFd", Address(lib.cupsGetFd)},
        {"httpAssembleURI", Address(lib.httpAssembleURI)},
        {"ippNewRequest", Address(lib.ippNewRequest)},
        {"ippAddString", Address(lib.ippAddString)},
        {"cupsDoRequest", Address(lib.cupsDoRequest)},
        {"ippDelete", Address(lib.ippDelete)},
        {"cupsLastError", Address(lib.cupsLastError)},
        {"ippFindAttribute", Address(lib.ippFindAttribute)},
        {"ippGetCount", Address(lib.ippGetCount)},
        {"ippGetInteger", Address(lib.ippGetInteger)},
        {"ippGetString", Address(lib.ippGetString)},
        {"ippAddStrings", Address(lib.ippAddStrings)},
        {"ippFirstAttribute", Address(lib.ippFirstAttribute)},
        {"ippNextAttribute", Address(lib.ippNextAttribute)},
        {"ippGetName", Address(lib.ippGetName)},
        {"ippGetGroupTag", Address(lib.ippGetGroupTag)},
    };
}

const std::map<std::string, void*>& Builtins()
{
    // The built-ins, keyed by the slot each can stand in for. The map is built once, on the first
    // call.
    static const std::map<std::string, void*> builtins = {
        {"ppdLocalize", Address(my_ppdLocalize)},
        {"cupsTempFile2", Address(my_cupsTempFile2)},
        {"cupsFileClose", Address(my_cupsFileClose)},
        {"cupsFileGetLine", Address(my_cupsFileGetLine)},
        {"cupsFileOpen", Address(my_cupsFileOpen)},
        {"cupsFileOpenFd", Address(my_cupsFileOpenFd)},
        {"cupsFileStdin", Address(my_cupsFileStdin)},
        {"cupsFileWrite", Address(my_cupsFileWrite)},
        {"cupsFileTell", Address(my_cupsFileTell)},
        {"cupsFileRead", Address(my_cupsFileRead)},
        {"cupsFileSeek", Address(my_cupsFileSeek)},
        {"cupsFileRewind", Address(my_cupsFileRewind)},
        {"cupsArrayAdd", Address(my_cupsArrayAdd)},
        {"cupsArrayNew", Address(my_cupsArrayNew)},
        {"cupsArrayCount", Address(my_cupsArrayCount)},
        {"cupsArrayFirst", Address(my_cupsArrayFirst)},
        {"cupsArrayLast", Address(my_cupsArrayLast)},
        {"cupsArrayIndex", Address(my_cupsArrayIndex)},
        {"cupsLangDefault", Address(my_cupsLangDefault)},
    };
    return builtins;
}

// The gap tests expect all members of a group to switch to built-ins together. For example, a
// library lacking only cupsFileStdin gets every built-in file function, cupsTempFile2 included.
const std::vector<std::string> kFileGroup = {
    "cupsTempFile2",  "cupsFileClose", "cupsFileGetLine", "cupsFileOpen",
    "cupsFileOpenFd", "cupsFileStdin", "cupsFileWrite",   "cupsFileTell",
    "cupsFileRead",   "cupsFileSeek",  "cupsFileRewind",
};
const std::vector<std::string> kArrayGroup = {
    "cupsArrayAdd",   "cupsArrayNew",  "cupsArrayCount",
    "cupsArrayFirst", "cupsArrayLast", "cupsArrayIndex",
};

bool IsEmpty(const CupsLibrary& lib)
{
    // Compares the whole record byte for byte with a value-initialised one. It holds only when the
    // handle and every slot are null.
    CupsLibrary empty{};
    return std::memcmp(&lib, &empty, sizeof lib) == 0;
}

// Whether the shared object at path is in the process now; does not load it.
bool IsLoaded(const std::string& path)
{
    // RTLD_NOLOAD returns a handle only if the object is already mapped. That handle raises the
    // object's reference count, which the dlclose gives back.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle == nullptr) {
        return false;
    }
    dlclose(handle);
    return true;
}

using clx_test::ReadFileBytes;
using clx_test::TempDir;
using clx_test::WriteFileBytes;

// Sets an environment variable for one scope.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name)
    {
        // Remembers whether the variable existed, and its old value, before setting it or, with a
        // null value, removing it.
        if (const char* old = std::getenv(name)) {
            had_ = true;
            old_ = old;
        }
        if (value != nullptr) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
    }
    ~ScopedEnv()
    {
        // Restores the old value, or removes the variable if it did not exist before.
        if (had_) {
            setenv(name_.c_str(), old_.c_str(), 1);
        } else {
            unsetenv(name_.c_str());
        }
    }
    // A copy would restore the variable a second time, possibly after another scope had changed
    // it.
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::string old_;
    bool had_ = false;
};

// ---------------------------------------------------------------------------
// Which library is loaded

// A scratch tree where fake libraries are placed under the names a search
// list asks for. Each placed library is a copy, so each is a library of its
// own to the dynamic loader; the fakes note in a trace file when loaded.
class SearchListTest : public testing::Test {
protected:
    std::string Place(const char* fake, const std::string& relative)
    {
        // Copies the fake to relative under the scratch tree, creating any directories needed, and
        // returns the full path. Overwriting lets a test place the same name again.
        std::string target = dir_ / relative;
        fs::create_directories(fs::path(target).parent_path());
        fs::copy_file(fake, target, fs::copy_options::overwrite_existing);
        return target;
    }
    // A path under the tree where nothing is placed, for list entries that must fail to open.
    std::string Missing(const std::string& relative) { return dir_ / relative; }
    // The trace file's content: one variant name per line for each fake whose constructor ran in
    // this process.
    std::string Loaded() { return ReadFileBytes(trace_); }

    int Load(const std::vector<std::string>& paths)
    {
        // Builds the null-terminated array of C strings that LoadCupsLibraryFrom expects. The
        // pointers borrow from paths, which outlives the call.
        list_.clear();
        for (const std::string& path : paths) {
            list_.push_back(path.c_str());
        }
        list_.push_back(nullptr);
        return LoadCupsLibraryFrom(&lib_, list_.data());
    }

    // Freed after every test so that a loaded fake does not stay mapped into the next test.
    void TearDown() override { FreeCupsLibrary(&lib_); }

    // Member order matters. dir_ is built first, trace_ is derived from it, and traceEnv_ points
    // CLX_FAKECUPS_TRACE at trace_. Destruction runs in reverse, so the variable is restored
    // before the directory is removed.
    TempDir dir_;
    std::string trace_ = dir_ / "loaded.txt";
    ScopedEnv traceEnv_{"CLX_FAKECUPS_TRACE", trace_.c_str()};
    std::vector<const char*> list_;
    CupsLibrary lib_{};
};

// The list holds, in order: two missing files, a file that is not a shared object, a fake with an
// unresolved symbol, and two complete fakes. The first four must be passed over, the fifth taken,
// and the sixth never opened.
TEST_F(SearchListTest, FirstPathThatLoadsWinsAndLaterOnesStayUntouched)
{
    std::string notALibrary = dir_ / "c/libcups.so";
    fs::create_directories(dir_ / "c");
    WriteFileBytes(notALibrary, "not a shared object\n");
    std::string unresolved = Place(CLX_FAKECUPS_UNRESOLVED, "d/libcups.so.2");
    std::string chosen = Place(CLX_FAKECUPS_COMPLETE, "usr/local/lib/libcups.so.2");
    std::string later = Place(CLX_FAKECUPS_COMPLETE, "e/libcups.so.2");

    ASSERT_EQ(Load({Missing("a/libcups.so"), Missing("b/libcups.so.2"), notALibrary, unresolved,
                    chosen, later}),
              0);

    // A NOLOAD open of the chosen copy yields the same handle the binding holds, since the loader
    // hands out one handle per object.
    void* expected = dlopen(chosen.c_str(), RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(expected, nullptr);
    EXPECT_EQ(lib_.handle, expected);
    dlclose(expected);
    // Only "complete" is traced: the unresolved fake fails immediate binding before its
    // constructor can run.
    EXPECT_EQ(Loaded(), "complete\n");
    EXPECT_FALSE(IsLoaded(later));
}

TEST_F(SearchListTest, IncompleteFirstLibraryFailsWithoutTryingTheNext)
{
    // ppdFindNextAttr has no built-in, so a library without it is rejected outright. Loading
    // returns 1 instead of moving on to the complete library after it, and the rejected library is
    // unloaded again.
    std::string incomplete = Place(CLX_FAKECUPS_NO_FINDNEXTATTR, "usr/lib/libcups.so");
    std::string complete = Place(CLX_FAKECUPS_COMPLETE, "usr/lib/libcups.so.2");

    EXPECT_EQ(Load({incomplete, complete}), 1);

    EXPECT_TRUE(IsEmpty(lib_));
    EXPECT_EQ(Loaded(), "no_findnextattr\n");
    EXPECT_FALSE(IsLoaded(incomplete)) << "a rejected library must be closed again";
    EXPECT_FALSE(IsLoaded(complete));
}

TEST_F(SearchListTest, NothingLoadableLeavesTheBindingEmpty)
{
    // Filling the record with 0xA5 first shows that a failed load clears every field rather than
    // leaving old contents behind.
    std::memset(&lib_, 0xA5, sizeof lib_);
    EXPECT_EQ(Load({Missing("a/libcups.so"), Missing("b/libcups.so.2")}), 1);
    EXPECT_TRUE(IsEmpty(lib_));

    std::memset(&lib_, 0xA5, sizeof lib_);
    EXPECT_EQ(Load({}), 1);
    EXPECT_TRUE(IsEmpty(lib_));

    std::memset(&lib_, 0xA5, sizeof lib_);
    // A null list, and even a null record, fail with 1.
    EXPECT_EQ(LoadCupsLibraryFrom(&lib_, nullptr), 1);
    EXPECT_TRUE(IsEmpty(lib_));
    EXPECT_EQ(LoadCupsLibraryFrom(nullptr, nullptr), 1);
}

TEST(TryLibLocation, LoadsWithImmediateBindingOnly)
{
    // TryLibLocation returns a dlopen handle or null; a null path and a missing file both give
    // null.
    EXPECT_EQ(TryLibLocation(nullptr), nullptr);
    EXPECT_EQ(TryLibLocation("/nonexistent/libcups.so.2"), nullptr);

    // The unresolved fake loads lazily, so only immediate binding refuses it.
    void* lazy = dlopen(CLX_FAKECUPS_UNRESOLVED, RTLD_LAZY);
    ASSERT_NE(lazy, nullptr);
    dlclose(lazy);
    EXPECT_EQ(TryLibLocation(CLX_FAKECUPS_UNRESOLVED), nullptr);

    // The returned handle belongs to the caller, who must close it.
    void* handle = TryLibLocation(CLX_FAKECUPS_COMPLETE);
    ASSERT_NE(handle, nullptr);
    EXPECT_NE(dlsym(handle, "cupsLangFree"), nullptr);
    dlclose(handle);
}

TEST(FreeCupsLibrary, ClosesOnceAndIgnoresEmptyBindings)
{
    // FreeCupsLibrary accepts null, an empty record, and a record whose load failed, and it may be
    // called twice. Freeing a loaded record unmaps the library and leaves the record empty.
    FreeCupsLibrary(nullptr);
    CupsLibrary empty{};
    FreeCupsLibrary(&empty);
    EXPECT_TRUE(IsEmpty(empty));

    CupsLibrary failed{};
    const char* const nothing[] = {"/nonexistent/libcups.so", nullptr};
    ASSERT_EQ(LoadCupsLibraryFrom(&failed, nothing), 1);
    FreeCupsLibrary(&failed);
    FreeCupsLibrary(&failed);
    EXPECT_TRUE(IsEmpty(failed));

    CupsLibrary lib{};
    const char* const complete[] = {CLX_FAKECUPS_COMPLETE, nullptr};
    ASSERT_EQ(LoadCupsLibraryFrom(&lib, complete), 0);
    ASSERT_TRUE(IsLoaded(CLX_FAKECUPS_COMPLETE));
    FreeCupsLibrary(&lib);
    EXPECT_TRUE(IsEmpty(lib));
    EXPECT_FALSE(IsLoaded(CLX_FAKECUPS_COMPLETE));
    FreeCupsLibrary(&lib);
    EXPECT_TRUE(IsEmpty(lib));
}

// ---------------------------------------------------------------------------
// How gaps are filled

struct GapCase {
    // name labels the test; library is the path of the fake to load.
    const char* name;
    const char* library;
    std::vector<std::string> builtins; // slots expected to hold a built-in
};

// gtest shows a case in messages by its name alone.
void PrintTo(const GapCase& c, std::ostream* os)
{
    *os << c.name;
}

class GapTest : public testing::TestWithParam<GapCase> {};

TEST_P(GapTest, EachSlotHoldsTheLibraryFunctionOrItsGroupsBuiltin)
{
    const GapCase& c = GetParam();
    CupsLibrary lib{};
    const char* const list[] = {c.library, nullptr};
    ASSERT_EQ(LoadCupsLibraryFrom(&lib, list), 0);
    ASSERT_NE(lib.handle, nullptr);

    // Each slot must hold either its built-in or the library's own symbol as dlsym finds it in the
    // loaded handle. A null expected address means the fake lacks a symbol the case treats as
    // present.
    for (const Slot& slot : SlotsOf(lib)) {
        bool builtin =
            std::find(c.builtins.begin(), c.builtins.end(), slot.name) != c.builtins.end();
        void* expected = builtin ? Builtins().at(slot.name) : dlsym(lib.handle, slot.name.c_str());
        EXPECT_NE(expected, nullptr) << slot.name;
        EXPECT_EQ(slot.address, expected)
            << slot.name << (builtin ? " should be the built-in" : " should be the library's");
    }
    // When a built-in stands in, it is called as well: the cupsLangDefault built-in returns null,
    // and the ppdLocalize built-in returns 0 for a null PPD.
    if (lib.cupsLangDefault == my_cupsLangDefault) {
        EXPECT_EQ(lib.cupsLangDefault(), nullptr);
    }
    if (lib.ppdLocalize == my_ppdLocalize) {
        EXPECT_EQ(lib.ppdLocalize(nullptr), 0);
    }
    FreeCupsLibrary(&lib);
}

// Each incomplete fake lacks one function. A missing cupsFileStdin brings in the whole file group
// and a missing cupsArrayIndex the whole array group, while the language and localisation
// functions are replaced alone.
INSTANTIATE_TEST_SUITE_P(
    Binding, GapTest,
    testing::Values(GapCase{"Complete", CLX_FAKECUPS_COMPLETE, {}},
                    GapCase{"NoFileStdin", CLX_FAKECUPS_NO_FILESTDIN, kFileGroup},
                    GapCase{"NoArrayIndex", CLX_FAKECUPS_NO_ARRAYINDEX, kArrayGroup},
                    GapCase{"NoLangDefault", CLX_FAKECUPS_NO_LANGDEFAULT, {"cupsLangDefault"}},
                    GapCase{"NoPpdLocalize", CLX_FAKECUPS_NO_LOCALIZE, {"ppdLocalize"}}),
    [](const testing::TestParamInfo<GapCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// The shipped search list and the system's own library

std::vector<std::string> Paths(const char* const* list)
{
    // Copies a null-terminated list into strings; list itself must not be null.
    std::vector<std::string> paths;
    for (const char* const* path = list; *path != nullptr; ++path) {
        paths.emplace_back(*path);
    }
    return paths;
}

// A packaged build asks the dynamic loader for the soname alone; a
// development build tries the fixed locations first, the standard ones in
// their order, and the loader last.
TEST(ShippedSearchList, IsTheFormTheBuildChose)
{
#if CLX_LIBCUPS_FROM_LOADER
    // EXPECT_EQ compares the pointers, so the shipped list must be the very array
    // CLX_LIBCUPS_FROM_LOADER selects, not an equal copy.
    EXPECT_EQ(g_cupsLibrarySearchList, g_cupsLibraryLoaderSearch);
#else
    EXPECT_EQ(g_cupsLibrarySearchList, g_cupsLibraryPathList);
#endif
    // The loader form holds only the soname, leaving the search to the dynamic loader.
    EXPECT_EQ(Paths(g_cupsLibraryLoaderSearch), std::vector<std::string>{"libcups.so.2"});

    const std::vector<std::string> standard = {
        "/usr/lib/libcups.so",
        "/usr/lib/libcups.so.2",
        "/usr/local/lib/libcups.so",
        "/usr/local/lib/libcups.so.2",
        "/usr/lib/aarch64-linux-gnu/libcups.so.2",
        "/usr/lib/i386-linux-gnu/libcups.so.2",
        "/usr/lib/mipsel-linux-gnu/libcups.so.2",
        "/usr/lib/mips64el-linux-gnuabi64/libcups.so.2",
    };
    const std::vector<std::string> paths = Paths(g_cupsLibraryPathList);
    // The path list must start with these eight locations in this order, have more after them, and
    // end with the bare soname for the loader.
    ASSERT_GT(paths.size(), standard.size());
    EXPECT_TRUE(std::equal(standard.begin(), standard.end(), paths.begin()));
    EXPECT_EQ(paths.back(), "libcups.so.2");
}

struct ProbeResult {
    std::string output; // "0 /path" or "1"
    std::string loaded; // the fakes' trace
};

// Loads libcups with one of the lists in a process whose loader searches
// `libraryPath` first.
ProbeResult Probe(const char* form, const std::string& libraryPath, const TempDir& dir)
{
    // A trace from an earlier probe is removed first, so that loaded reflects this child only.
    const std::string trace = dir / "loaded.txt";
    fs::remove(trace);
    int out = -1;
    const pid_t pid =
        clx_test::Spawn({CLX_BINDING_PROBE, form},
                        {{"LD_LIBRARY_PATH", libraryPath}, {"CLX_FAKECUPS_TRACE", trace}}, &out);
    EXPECT_GT(pid, 0);
    ProbeResult result;
    char buffer[512];
    // The child's output is read until end of file; then the child is reaped and must have exited
    // with status 0.
    for (ssize_t n; (n = read(out, buffer, sizeof buffer)) > 0;) {
        result.output.append(buffer, static_cast<size_t>(n));
    }
    close(out);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    // The probe ends its line with a newline. Stripping it leaves "1" or "0 path" to compare.
    if (!result.output.empty() && result.output.back() == '\n') {
        result.output.pop_back();
    }
    if (fs::exists(trace)) {
        result.loaded = ReadFileBytes(trace);
    }
    return result;
}

// The file the loader finds for a name, in canonical form.
std::string Canonical(const std::string& probeOutput)
{
    // Output not starting with "0 " (a failed load) is returned as it is. Otherwise the path after
    // it is resolved, so links and the file they lead to compare equal.
    if (probeOutput.rfind("0 ", 0) != 0) {
        return probeOutput;
    }
    return fs::canonical(probeOutput.substr(2)).string();
}

// The loader's search takes libcups.so.2 wherever the dynamic loader finds
// it, and that one only; the path list takes a fixed location first.
TEST(LoaderSearch, TakesTheLibraryTheDynamicLoaderFinds)
{
    TempDir dir;
    const std::string complete = dir / "complete";
    const std::string incomplete = dir / "incomplete";
    fs::create_directories(complete);
    fs::create_directories(incomplete);
    // Two directories each hold a libcups.so.2, one complete and one lacking ppdFindNextAttr, to
    // be put first on LD_LIBRARY_PATH in turn.
    fs::copy_file(CLX_FAKECUPS_COMPLETE, complete + "/libcups.so.2");
    fs::copy_file(CLX_FAKECUPS_NO_FINDNEXTATTR, incomplete + "/libcups.so.2");

    // The system's libcups as the loader finds it with no path of ours.
    const ProbeResult system = Probe("loader", "", dir);
    // The system probe must succeed with an absolute path, and none of the fakes may have run.
    ASSERT_EQ(system.output.rfind("0 /", 0), 0u) << system.output;
    EXPECT_EQ(system.loaded, "");

    // The incomplete copy shows that the loader form tries only what the loader finds: it fails
    // rather than falling back to the system library.
    struct Case {
        const char* name;
        const char* form;
        std::string libraryPath;
        std::string output;
        const char* loaded;
    } cases[] = {
        {"a library where the loader looks first", "loader", complete,
         "0 " + complete + "/libcups.so.2", "complete\n"},
        {"an incomplete one is not completed from another", "loader", incomplete, "1",
         "no_findnextattr\n"},
        {"the system's", "loader", "", system.output, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ProbeResult r = Probe(c.form, c.libraryPath, dir);
        EXPECT_EQ(r.output, c.output);
        EXPECT_EQ(r.loaded, c.loaded);
    }

    // The path list finds the system's at its fixed location before the
    // loader is asked: the library the loader would take is never loaded.
    const ProbeResult paths = Probe("paths", complete, dir);
    // Compared canonically because the path list names a fixed file while the probe prints the
    // name the loader recorded.
    EXPECT_EQ(Canonical(paths.output), Canonical(system.output));
    EXPECT_EQ(paths.loaded, "");
}

TEST(ShippedSearchList, LoadsTheSystemLibcups)
{
    CupsLibrary lib{};
    // Needs a libcups on the test machine. On x86_64 the handle must be the one at the multiarch
    // location, which NOLOAD finds only if it is already mapped.
    ASSERT_EQ(LoadCupsLibrary(&lib), 0);
#if defined(__x86_64__)
    void* expected = dlopen("/usr/lib/x86_64-linux-gnu/libcups.so.2", RTLD_NOW | RTLD_NOLOAD);
    EXPECT_EQ(lib.handle, expected);
    if (expected != nullptr) {
        dlclose(expected);
    }
#endif
    // A current libcups has every function itself; only the two localisation
    // stand-ins may differ, and they do not for libcups 2.
    for (const Slot& slot : SlotsOf(lib)) {
        // A null slot would compare equal here only if dlsym also found nothing, so this checks
        // only that no built-in replaced a library function.
        EXPECT_EQ(slot.address, dlsym(lib.handle, slot.name.c_str())) << slot.name;
    }
    // Deliberately not freed: like the settings utility, keep libcups for the
    // life of the process.
}

// ---------------------------------------------------------------------------
// The built-ins held to the behaviour of libcups

enum class Source { Builtin, Libcups };

void PrintTo(Source source, std::ostream* os)
{
    *os << (source == Source::Builtin ? "built-ins" : "libcups");
}

void UseBuiltins(CupsLibrary* lib)
{
    // Sets only the slots that have a built-in; all others, the handle included, stay null. Tests
    // using this source may therefore call only the file, array, temporary-file, language and
    // localisation functions.
    lib->ppdLocalize = my_ppdLocalize;
    lib->cupsTempFile2 = my_cupsTempFile2;
    lib->cupsFileClose = my_cupsFileClose;
    lib->cupsFileGetLine = my_cupsFileGetLine;
    lib->cupsFileOpen = my_cupsFileOpen;
    lib->cupsFileOpenFd = my_cupsFileOpenFd;
    lib->cupsFileStdin = my_cupsFileStdin;
    lib->cupsFileWrite = my_cupsFileWrite;
    lib->cupsFileTell = my_cupsFileTell;
    lib->cupsFileRead = my_cupsFileRead;
    lib->cupsFileSeek = my_cupsFileSeek;
    lib->cupsFileRewind = my_cupsFileRewind;
    lib->cupsArrayAdd = my_cupsArrayAdd;
    lib->cupsArrayNew = my_cupsArrayNew;
    lib->cupsArrayCount = my_cupsArrayCount;
    lib->cupsArrayFirst = my_cupsArrayFirst;
    lib->cupsArrayLast = my_cupsArrayLast;
    lib->cupsArrayIndex = my_cupsArrayIndex;
    lib->cupsLangDefault = my_cupsLangDefault;
}

// libcups through the shipped list, loaded once and kept for the process.
const CupsLibrary* SystemLibcups()
{
    // Function-local statics load once on the first call and are never freed, so every
    // libcups-parameterised test shares one handle.
    static CupsLibrary lib{};
    static const bool loaded = LoadCupsLibrary(&lib) == 0;
    // Null when no libcups loads; callers skip the test then.
    return loaded ? &lib : nullptr;
}

class ContractTest : public testing::TestWithParam<Source> {
protected:
    void SetUp() override
    {
        if (GetParam() == Source::Builtin) {
            UseBuiltins(&api_);
            return;
        }
        const CupsLibrary* system = SystemLibcups();
        if (system == nullptr) {
            GTEST_SKIP() << "no libcups on this machine";
        }
        // If the loaded libcups received the built-in file functions, the test would compare the
        // built-ins with themselves, so it is skipped.
        if (system->cupsFileOpen == my_cupsFileOpen) {
            GTEST_SKIP() << "this libcups lacks its own file functions";
        }
        // A copy of the record. The handle is shared with SystemLibcups and is not owned by the
        // test.
        api_ = *system;
    }

    bool Builtin() const { return GetParam() == Source::Builtin; }

    CupsLibrary api_{};
};

std::string SourceName(const testing::TestParamInfo<Source>& info)
{
    return info.param == Source::Builtin ? "Builtin" : "Libcups";
}

// Files live in a scratch directory that is also TMPDIR.
class FileContract : public ContractTest {
protected:
    std::string Path(const std::string& name) const { return dir_ / name; }

    // Everything readable through GetLine with the given buffer size.
    std::vector<std::string> Lines(cups_file_t* fp, size_t buflen)
    {
        std::vector<std::string> lines;
        // The buffer has 16 guard bytes of '#' past buflen. Each call must leave them intact and
        // end its data with a zero at buf[n].
        std::vector<char> buf(buflen + 16, '#');
        size_t n;
        while ((n = api_.cupsFileGetLine(fp, buf.data(), buflen)) != 0) {
            EXPECT_EQ(buf[n], '\0');
            EXPECT_TRUE(std::all_of(buf.begin() + static_cast<std::ptrdiff_t>(buflen), buf.end(),
                                    [](char ch) { return ch == '#'; }))
                << "wrote past the given buffer length";
            lines.emplace_back(buf.data(), n);
            // Stops after 100000 lines so that a GetLine which never returns 0 cannot hang the
            // test.
            if (lines.size() > 100000) {
                ADD_FAILURE() << "no end of file";
                break;
            }
        }
        return lines;
    }

    TempDir dir_;
    // Declared after dir_, so TMPDIR names the directory while it exists and is restored before
    // the directory is removed.
    ScopedEnv tmpdir_{"TMPDIR", dir_.path().c_str()};
};

// A pattern without newlines, recognisable at every offset.
std::string Pattern(size_t size)
{
    std::string data(size, '\0');
    for (size_t i = 0; i < size; ++i) {
        // The letters a to z repeat, so offset i holds 'a' + i % 26; offset 9000, for example,
        // holds 'e', since 9000 % 26 is 4.
        data[i] = static_cast<char>('a' + i % 26);
    }
    return data;
}

TEST_P(FileContract, TempFileIsWrittenThenReadBackWithSeeks)
{
    char name[1024];
    // Filling the name with '#' makes the following check prove that a zero terminator was
    // written.
    std::memset(name, '#', sizeof name);
    cups_file_t* out = api_.cupsTempFile2(name, sizeof name);
    ASSERT_NE(out, nullptr);
    ASSERT_NE(std::memchr(name, '\0', sizeof name), nullptr);
    EXPECT_EQ(fs::path(name).parent_path(), fs::path(dir_.path()));
    struct stat info;
    ASSERT_EQ(stat(name, &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u) << "a temporary file is private";

    // Small writes that stay buffered, then one larger than any buffer.
    const std::string head = "head:";
    const std::string body = Pattern(10000);
    EXPECT_EQ(api_.cupsFileWrite(out, head.data(), head.size()), static_cast<ssize_t>(head.size()));
    EXPECT_EQ(api_.cupsFileTell(out), static_cast<off_t>(head.size()));
    // A zero-length write succeeds with 0 and leaves the position where it was.
    EXPECT_EQ(api_.cupsFileWrite(out, body.data(), 0), 0);
    EXPECT_EQ(api_.cupsFileWrite(out, body.data(), body.size()), static_cast<ssize_t>(body.size()));
    const off_t size = static_cast<off_t>(head.size() + body.size());
    EXPECT_EQ(api_.cupsFileTell(out), size);

    // A file open for writing cannot be read or repositioned.
    char buf[64];
    EXPECT_EQ(api_.cupsFileRead(out, buf, 1), -1);
    EXPECT_EQ(api_.cupsFileGetLine(out, buf, sizeof buf), 0u);
    EXPECT_EQ(api_.cupsFileSeek(out, 0), -1);
    EXPECT_EQ(api_.cupsFileRewind(out), -1);
    EXPECT_EQ(api_.cupsFileClose(out), 0);
    const std::string expected = head + body;
    EXPECT_EQ(ReadFileBytes(name), expected);

    cups_file_t* in = api_.cupsFileOpen(name, "r");
    ASSERT_NE(in, nullptr);
    EXPECT_EQ(api_.cupsFileWrite(in, "x", 1), -1);
    // A freshly opened reader is at position 0, and a zero-byte read returns 0, not -1.
    EXPECT_EQ(api_.cupsFileTell(in), 0);
    EXPECT_EQ(api_.cupsFileRead(in, buf, 0), 0);

    struct Step {
        off_t seek;
        size_t read;
    };
    // Forward and backward, inside and outside what is already buffered.
    for (const Step& step : {Step{3, 10}, Step{9000, 7}, Step{100, 1}, Step{7, 20},
                             Step{size - 2, 2}, Step{4096, 4}}) {
        SCOPED_TRACE(testing::Message() << "seek " << step.seek);
        EXPECT_EQ(api_.cupsFileSeek(in, step.seek), step.seek);
        EXPECT_EQ(api_.cupsFileTell(in), step.seek);
        ASSERT_EQ(api_.cupsFileRead(in, buf, step.read), static_cast<ssize_t>(step.read));
        EXPECT_EQ(std::string(buf, step.read),
                  expected.substr(static_cast<size_t>(step.seek), step.read));
        EXPECT_EQ(api_.cupsFileTell(in), step.seek + static_cast<off_t>(step.read));
    }

    // At and past the end: the position is taken, reading yields -1.
    EXPECT_EQ(api_.cupsFileSeek(in, size), size);
    EXPECT_EQ(api_.cupsFileRead(in, buf, 1), -1);
    EXPECT_EQ(api_.cupsFileSeek(in, size + 100), size + 100);
    EXPECT_EQ(api_.cupsFileTell(in), size + 100);
    EXPECT_EQ(api_.cupsFileRead(in, buf, 1), -1);
    EXPECT_EQ(api_.cupsFileSeek(in, 7), 7);
    ASSERT_EQ(api_.cupsFileRead(in, buf, 1), 1);
    EXPECT_EQ(buf[0], expected[7]);
    // A negative position is refused with -1.
    EXPECT_EQ(api_.cupsFileSeek(in, -1), -1);

    // A read asking for more than is left returns what there is.
    EXPECT_EQ(api_.cupsFileSeek(in, size - 5), size - 5);
    // Only 5 bytes remain, so a 64-byte read returns 5, and the next read at the end gives -1
    // rather than 0.
    EXPECT_EQ(api_.cupsFileRead(in, buf, sizeof buf), 5);
    EXPECT_EQ(std::string(buf, 5), expected.substr(expected.size() - 5));
    EXPECT_EQ(api_.cupsFileRead(in, buf, sizeof buf), -1);

    EXPECT_EQ(api_.cupsFileRewind(in), 0);
    EXPECT_EQ(api_.cupsFileTell(in), 0);
    std::string all(expected.size() + 100, '\0');
    // Reading from 0 with room for 100 bytes more than the file holds returns exactly the file
    // size.
    EXPECT_EQ(api_.cupsFileRead(in, &all[0], all.size()), size);
    all.resize(static_cast<size_t>(size));
    EXPECT_EQ(all, expected);
    EXPECT_EQ(api_.cupsFileClose(in), 0);
}

struct LineCase {
    const char* name;
    std::string content;
    size_t buflen;
    std::vector<std::string> lines;
};

class GetLineContract : public FileContract {};

const std::vector<LineCase>& LineCases()
{
    // A line ends at '\n', at a lone '\r', or at "\r\n" kept together, and a zero byte is ordinary
    // data. A line is cut after buflen - 2 bytes, leaving room for "\r\n" and the zero. With
    // buflen 5, "abcdefg\n" gives "abc", "def", "g\n"; with 8192, a 10000-byte line gives 8190
    // bytes, then 1810 bytes plus '\n'.
    static const std::vector<LineCase> cases = {
        {"LineEndingsKept", "one\r\ntwo\rthree\nlast", 64, {"one\r\n", "two\r", "three\n", "last"}},
        {"EmptyLines", "\n\r\n\n", 64, {"\n", "\r\n", "\n"}},
        {"CarriageReturnAtEnd", "ab\r", 16, {"ab\r"}},
        {"EmptyFile", "", 16, {}},
        {"BinaryData",
         std::string("a\0b\n\0", 5),
         16,
         {std::string("a\0b\n", 4), std::string("\0", 1)}},
        {"LongLineIsCut", "abcdefg\nxy\n", 5, {"abc", "def", "g\n", "xy\n"}},
        {"CrLfIsNeverSplit", "abcd\r\nx\n\n", 5, {"abc", "d\r\n", "x\n", "\n"}},
        {"CrLfAfterCut", "abc\r\nx", 5, {"abc", "\r\n", "x"}},
        {"SmallestBuffer", "ab\r\nc", 3, {"a", "b", "\r\n", "c"}},
        {"LineLongerThanAnyBuffer",
         std::string(10000, 'x') + "\nz\n",
         8192,
         {std::string(8190, 'x'), std::string(1810, 'x') + "\n", "z\n"}},
    };
    return cases;
}

TEST_P(GetLineContract, SplitsAsLibcupsDoes)
{
    for (const LineCase& c : LineCases()) {
        SCOPED_TRACE(c.name);
        WriteFileBytes(Path("lines.txt"), c.content);
        cups_file_t* in = api_.cupsFileOpen(Path("lines.txt").c_str(), "r");
        ASSERT_NE(in, nullptr);
        EXPECT_EQ(Lines(in, c.buflen), c.lines);
        // Once everything has been read, the position equals the file size.
        EXPECT_EQ(api_.cupsFileTell(in), static_cast<off_t>(c.content.size()));
        EXPECT_EQ(api_.cupsFileClose(in), 0);
    }
}

// A buffer shorter than 3 bytes, or a null buffer, returns 0 without consuming input, so later
// reads still see the whole file.
TEST_P(GetLineContract, BufferBelowThreeBytesReadsNothing)
{
    WriteFileBytes(Path("lines.txt"), "first\nsecond\n");
    cups_file_t* in = api_.cupsFileOpen(Path("lines.txt").c_str(), "r");
    ASSERT_NE(in, nullptr);
    char buf[16] = "untouched";
    EXPECT_EQ(api_.cupsFileGetLine(in, buf, 2), 0u);
    EXPECT_EQ(api_.cupsFileGetLine(in, nullptr, 16), 0u);
    EXPECT_EQ(api_.cupsFileTell(in), 0);
    EXPECT_EQ(Lines(in, 16), (std::vector<std::string>{"first\n", "second\n"}));
    EXPECT_EQ(api_.cupsFileClose(in), 0);
}

struct ModeCase {
    const char* name;
    const char* mode;
    bool opens;
    // startsAt is the position right after opening: 0, or the old length for appending.
    off_t startsAt;     // position right after opening
    std::string result; // file content after writing "new" (if writable) and closing
};

TEST_P(FileContract, OpenModes)
{
    const std::string old = "old-content";
    // "a" starts at the old length of 11. "a9", compressed appending, is refused by both sources,
    // while "r9" reads plainly. The empty mode, an unknown mode, "s" and a null mode all fail.
    const std::vector<ModeCase> cases = {
        {"Read", "r", true, 0, old},
        {"ReadWithLevel", "r9", true, 0, old},
        {"Write", "w", true, 0, "new"},
        {"Append", "a", true, 11, old + "new"},
        {"AppendCompressed", "a9", false, 0, old},
        {"Unknown", "x", false, 0, old},
        {"Empty", "", false, 0, old},
        {"Socket", "s", false, 0, old},
        {"None", nullptr, false, 0, old},
    };
    for (const ModeCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = Path("mode.txt");
        WriteFileBytes(path, old);
        cups_file_t* fp = api_.cupsFileOpen(path.c_str(), c.mode);
        if (!c.opens) {
            // A failed open must leave the existing file exactly as it was.
            EXPECT_EQ(fp, nullptr);
            EXPECT_EQ(ReadFileBytes(path), old);
            continue;
        }
        ASSERT_NE(fp, nullptr);
        EXPECT_EQ(api_.cupsFileTell(fp), c.startsAt);
        if (c.mode[0] == 'r') {
            EXPECT_EQ(api_.cupsFileWrite(fp, "new", 3), -1);
            char buf[32];
            ASSERT_EQ(api_.cupsFileRead(fp, buf, sizeof buf), static_cast<ssize_t>(old.size()));
            EXPECT_EQ(std::string(buf, old.size()), old);
        } else {
            EXPECT_EQ(api_.cupsFileWrite(fp, "new", 3), 3);
            EXPECT_EQ(api_.cupsFileTell(fp), c.startsAt + 3);
        }
        EXPECT_EQ(api_.cupsFileClose(fp), 0);
        EXPECT_EQ(ReadFileBytes(path), c.result);
    }
}

TEST_P(FileContract, OpenFailsOnBadPaths)
{
    // errno is cleared so that the ENOENT check proves the open itself set it.
    errno = 0;
    EXPECT_EQ(api_.cupsFileOpen(Path("missing.txt").c_str(), "r"), nullptr);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(api_.cupsFileOpen(Path("no/such/dir.txt").c_str(), "w"), nullptr);
    EXPECT_EQ(api_.cupsFileOpen(nullptr, "r"), nullptr);

    // Writing never follows a link, so a planted one cannot redirect it.
    const std::string target = Path("target.txt");
    WriteFileBytes(target, "precious");
    ASSERT_EQ(symlink(target.c_str(), Path("symlink.txt").c_str()), 0);
    ASSERT_EQ(link(target.c_str(), Path("hardlink.txt").c_str()), 0);
    // A symbolic link and a second hard link to the target must each be refused with EPERM, in
    // both "w" and "a", and the target must be kept intact.
    for (const char* name : {"symlink.txt", "hardlink.txt"}) {
        for (const char* mode : {"w", "a"}) {
            SCOPED_TRACE(testing::Message() << name << " " << mode);
            errno = 0;
            cups_file_t* fp = api_.cupsFileOpen(Path(name).c_str(), mode);
            EXPECT_EQ(fp, nullptr);
            EXPECT_EQ(errno, EPERM);
            // Closed if it opened anyway, so that a failing case does not leak the object.
            if (fp != nullptr) {
                api_.cupsFileClose(fp);
            }
            EXPECT_EQ(ReadFileBytes(target), "precious");
        }
    }
}

TEST_P(FileContract, NewFileHonoursUmask)
{
    // umask 027 clears group write and all bits for others, so the file is expected at 0640. The
    // old umask is restored right after the open, so only this file is affected.
    mode_t old = umask(027);
    cups_file_t* fp = api_.cupsFileOpen(Path("new.txt").c_str(), "w");
    umask(old);
    ASSERT_NE(fp, nullptr);
    EXPECT_EQ(api_.cupsFileClose(fp), 0);
    struct stat info;
    ASSERT_EQ(stat(Path("new.txt").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u);
}

TEST_P(FileContract, DescriptorBelongsToTheFileObject)
{
    // An invalid descriptor and an unknown mode both give null. fds[0] is still used after the
    // refused "x" call, so a refusal must not close the descriptor.
    EXPECT_EQ(api_.cupsFileOpenFd(-1, "r"), nullptr);

    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    EXPECT_EQ(api_.cupsFileOpenFd(fds[0], "x"), nullptr);
    const std::string sent = "hello\nworld";
    ASSERT_EQ(write(fds[1], sent.data(), sent.size()), static_cast<ssize_t>(sent.size()));
    close(fds[1]);
    cups_file_t* in = api_.cupsFileOpenFd(fds[0], "r");
    ASSERT_NE(in, nullptr);
    EXPECT_NE(fcntl(fds[0], F_GETFD) & FD_CLOEXEC, 0) << "must not leak into child programs";
    char buf[16];
    ASSERT_EQ(api_.cupsFileGetLine(in, buf, sizeof buf), 6u);
    EXPECT_STREQ(buf, "hello\n");
    ASSERT_EQ(api_.cupsFileRead(in, buf, 5), 5);
    EXPECT_EQ(std::string(buf, 5), "world");
    EXPECT_EQ(api_.cupsFileRead(in, buf, 5), -1);
    EXPECT_EQ(api_.cupsFileClose(in), 0);
    errno = 0;
    EXPECT_EQ(fcntl(fds[0], F_GETFD), -1) << "closing the file closes its descriptor";
    EXPECT_EQ(errno, EBADF);

    // Append mode starts at the end of what the descriptor holds.
    const std::string path = Path("fd.txt");
    WriteFileBytes(path, "0123456789");
    int fd = open(path.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    cups_file_t* out = api_.cupsFileOpenFd(fd, "a");
    ASSERT_NE(out, nullptr);
    // The descriptor was opened without O_APPEND, yet appending mode must start at its end,
    // position 10.
    EXPECT_EQ(api_.cupsFileTell(out), 10);
    EXPECT_EQ(api_.cupsFileWrite(out, "ab", 2), 2);
    EXPECT_EQ(api_.cupsFileClose(out), 0);
    EXPECT_EQ(ReadFileBytes(path), "0123456789ab");

    // A write that can only fail when the buffer is flushed shows up at close.
    fd = open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    // The descriptor is read-only while the mode says "w". The one-byte write is only buffered and
    // succeeds, and the failure appears as -1 from close.
    out = api_.cupsFileOpenFd(fd, "w");
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(api_.cupsFileWrite(out, "x", 1), 1);
    EXPECT_EQ(api_.cupsFileClose(out), -1);
}

// Puts a pipe with the given content on descriptor 0 for one scope.
class ScopedStdin {
public:
    explicit ScopedStdin(const std::string& content)
    {
        // Keeps a duplicate of descriptor 0, writes the whole content into a pipe, and puts the
        // pipe's read end on 0. The content must fit the pipe's buffer, because it is written
        // before anyone reads. Closing the write end lets a reader see end of file after the
        // content, and ok stays false if any step fails.
        saved_ = dup(0);
        int fds[2];
        if (saved_ < 0 || pipe(fds) != 0) {
            return;
        }
        ok_ =
            write(fds[1], content.data(), content.size()) == static_cast<ssize_t>(content.size()) &&
            dup2(fds[0], 0) == 0;
        close(fds[0]);
        close(fds[1]);
    }
    ~ScopedStdin()
    {
        // Puts the saved descriptor back on 0 and closes the duplicate.
        if (saved_ >= 0) {
            dup2(saved_, 0);
            close(saved_);
        }
    }
    ScopedStdin(const ScopedStdin&) = delete;
    ScopedStdin& operator=(const ScopedStdin&) = delete;

    bool ok() const { return ok_; }

private:
    int saved_ = -1;
    bool ok_ = false;
};

TEST_P(FileContract, StdinIsOneSharedReader)
{
    ScopedStdin input("first\nsecond\n");
    ASSERT_TRUE(input.ok());
    cups_file_t* in = api_.cupsFileStdin();
    ASSERT_NE(in, nullptr);
    // Every call must return the same object.
    EXPECT_EQ(api_.cupsFileStdin(), in);
    char buf[16];
    ASSERT_EQ(api_.cupsFileGetLine(in, buf, sizeof buf), 6u);
    EXPECT_STREQ(buf, "first\n");
    EXPECT_EQ(api_.cupsFileWrite(in, "x", 1), -1);
    if (!Builtin()) {
        return; // libcups frees its shared object on close; never close it there
    }
    // Closing the shared object neither closes descriptor 0 nor loses what
    // has been read ahead of the caller.
    EXPECT_EQ(api_.cupsFileClose(in), 0);
    // Descriptor 0 must still be open after the shared object is closed.
    EXPECT_NE(fcntl(0, F_GETFD), -1);
    EXPECT_EQ(api_.cupsFileStdin(), in);
    ASSERT_EQ(api_.cupsFileGetLine(in, buf, sizeof buf), 7u);
    EXPECT_STREQ(buf, "second\n");
}

TEST_P(FileContract, NullArgumentsAreRefused)
{
    char buf[16];
    // Tell on null gives 0 and GetLine on null gives 0; every other call on null gives -1.
    EXPECT_EQ(api_.cupsFileTell(nullptr), 0);
    EXPECT_EQ(api_.cupsFileClose(nullptr), -1);
    EXPECT_EQ(api_.cupsFileRead(nullptr, buf, 1), -1);
    EXPECT_EQ(api_.cupsFileWrite(nullptr, "x", 1), -1);
    EXPECT_EQ(api_.cupsFileSeek(nullptr, 0), -1);
    EXPECT_EQ(api_.cupsFileRewind(nullptr), -1);
    EXPECT_EQ(api_.cupsFileGetLine(nullptr, buf, sizeof buf), 0u);

    WriteFileBytes(Path("some.txt"), "content");
    cups_file_t* in = api_.cupsFileOpen(Path("some.txt").c_str(), "r");
    ASSERT_NE(in, nullptr);
    EXPECT_EQ(api_.cupsFileRead(in, nullptr, 1), -1);
    EXPECT_EQ(api_.cupsFileClose(in), 0);
    cups_file_t* out = api_.cupsFileOpen(Path("other.txt").c_str(), "w");
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(api_.cupsFileWrite(out, nullptr, 1), -1);
    EXPECT_EQ(api_.cupsFileClose(out), 0);
}

// Each contract suite runs once with the built-ins and once with the system libcups, which SetUp
// may skip.
INSTANTIATE_TEST_SUITE_P(Cups, FileContract, testing::Values(Source::Builtin, Source::Libcups),
                         SourceName);
INSTANTIATE_TEST_SUITE_P(Cups, GetLineContract, testing::Values(Source::Builtin, Source::Libcups),
                         SourceName);

// Where the built-ins are stricter than the library, or the library's
// behaviour is not worth copying, only the built-ins are checked.
class BuiltinFiles : public testing::Test {
protected:
    TempDir dir_;
};

TEST_F(BuiltinFiles, TempFileNeedsRoomForItsNameAndAWritableDirectory)
{
    ScopedEnv tmpdir("TMPDIR", dir_.path().c_str());
    char name[1024];
    // tooShort leaves only 4 bytes beyond the directory name, too few for a temporary name. The
    // call must fail, leave name empty, and create nothing.
    const int tooShort = static_cast<int>(dir_.path().size()) + 4;
    std::memset(name, '#', sizeof name);
    EXPECT_EQ(my_cupsTempFile2(name, tooShort), nullptr);
    EXPECT_STREQ(name, "");
    EXPECT_TRUE(fs::is_empty(dir_.path())) << "nothing may be left behind under a cut name";
    EXPECT_EQ(my_cupsTempFile2(nullptr, 1024), nullptr);
    EXPECT_EQ(my_cupsTempFile2(name, 0), nullptr);

    // A TMPDIR naming a directory that does not exist must also fail and leave name empty.
    ScopedEnv missing("TMPDIR", (dir_ / "missing").c_str());
    std::memset(name, '#', sizeof name);
    EXPECT_EQ(my_cupsTempFile2(name, sizeof name), nullptr);
    EXPECT_STREQ(name, "") << "a failed call leaves no name to clean up";
}

TEST_F(BuiltinFiles, TempFileDefaultsToTmp)
{
    // With TMPDIR unset, the file goes to /tmp, and the test removes it itself afterwards.
    ScopedEnv tmpdir("TMPDIR", nullptr);
    char name[1024];
    cups_file_t* fp = my_cupsTempFile2(name, sizeof name);
    ASSERT_NE(fp, nullptr);
    EXPECT_EQ(fs::path(name).parent_path(), fs::path("/tmp"));
    EXPECT_EQ(my_cupsFileClose(fp), 0);
    EXPECT_EQ(unlink(name), 0);
}

TEST_F(BuiltinFiles, CompressionLevelIsIgnored)
{
    const std::string path = dir_ / "plain.txt";
    // A level after "w" is ignored: the built-in writes the bytes uncompressed.
    cups_file_t* fp = my_cupsFileOpen(path.c_str(), "w9");
    ASSERT_NE(fp, nullptr);
    EXPECT_EQ(my_cupsFileWrite(fp, "plain", 5), 5);
    EXPECT_EQ(my_cupsFileClose(fp), 0);
    EXPECT_EQ(ReadFileBytes(path), "plain");
}

TEST_F(BuiltinFiles, SmallFileCanBeReadAgainAfterSeekingPastItsEnd)
{
    const std::string path = dir_ / "small.txt";
    WriteFileBytes(path, "0123456789");
    cups_file_t* fp = my_cupsFileOpen(path.c_str(), "r");
    ASSERT_NE(fp, nullptr);
    char buf[4];
    ASSERT_EQ(my_cupsFileRead(fp, buf, 2), 2);
    // After a read has buffered the small file, seeking past its end and back to 9 must still read
    // the last byte. Asking for 4 bytes returns the 1 that is left.
    EXPECT_EQ(my_cupsFileSeek(fp, 25), 25);
    EXPECT_EQ(my_cupsFileRead(fp, buf, 1), -1);
    EXPECT_EQ(my_cupsFileSeek(fp, 9), 9);
    ASSERT_EQ(my_cupsFileRead(fp, buf, 4), 1);
    EXPECT_EQ(buf[0], '9');
    EXPECT_EQ(my_cupsFileClose(fp), 0);
}

// ---------------------------------------------------------------------------
// Arrays

class ArrayContract : public ContractTest {
protected:
    cups_array_t* New(cups_array_func_t compare, void* data)
    {
        // Remembers each array made so that TearDown can delete the libcups ones.
        cups_array_t* array = api_.cupsArrayNew(compare, data);
        if (array != nullptr) {
            made_.push_back(array);
        }
        return array;
    }

    // The binding cannot delete arrays; libcups ones are released here so a
    // leak checker sees only real leaks. Built-in ones live for the process.
    void TearDown() override
    {
        // A null handle means SetUp skipped before copying a library, so there is nothing to
        // delete.
        if (Builtin() || api_.handle == nullptr) {
            return;
        }
        auto destroy =
            reinterpret_cast<void (*)(cups_array_t*)>(dlsym(api_.handle, "cupsArrayDelete"));
        for (cups_array_t* array : made_) {
            destroy(array);
        }
    }

    std::vector<cups_array_t*> made_;
};

TEST_P(ArrayContract, UnsortedArrayKeepsAppendOrder)
{
    // Static, so that the stored pointers stay valid while the array lives. The value 10 appears
    // twice, and both copies are kept in append order because an unsorted array has no compare
    // function.
    static int values[] = {30, 10, 20, 10};
    cups_array_t* array = New(nullptr, nullptr);
    ASSERT_NE(array, nullptr);
    EXPECT_EQ(api_.cupsArrayCount(array), 0);
    EXPECT_EQ(api_.cupsArrayFirst(array), nullptr);
    EXPECT_EQ(api_.cupsArrayLast(array), nullptr);
    EXPECT_EQ(api_.cupsArrayIndex(array, 0), nullptr);

    for (int& value : values) {
        EXPECT_EQ(api_.cupsArrayAdd(array, &value), 1);
    }
    // A null element is refused with 0 and does not change the count.
    EXPECT_EQ(api_.cupsArrayAdd(array, nullptr), 0);
    ASSERT_EQ(api_.cupsArrayCount(array), 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(api_.cupsArrayIndex(array, i), &values[i]) << i;
    }
    EXPECT_EQ(api_.cupsArrayFirst(array), &values[0]);
    EXPECT_EQ(api_.cupsArrayLast(array), &values[3]);
    EXPECT_EQ(api_.cupsArrayIndex(array, -1), nullptr);
    EXPECT_EQ(api_.cupsArrayIndex(array, 4), nullptr);
}

TEST_P(ArrayContract, NullArrayIsEmpty)
{
    int value = 1;
    // A null array behaves as empty: the count is 0, adding fails with 0, and every lookup gives
    // null.
    EXPECT_EQ(api_.cupsArrayCount(nullptr), 0);
    EXPECT_EQ(api_.cupsArrayAdd(nullptr, &value), 0);
    EXPECT_EQ(api_.cupsArrayFirst(nullptr), nullptr);
    EXPECT_EQ(api_.cupsArrayLast(nullptr), nullptr);
    EXPECT_EQ(api_.cupsArrayIndex(nullptr, 0), nullptr);
}

int CompareCounting(void* a, void* b, void* data)
{
    // Counts its calls through the user data and orders the pointed-to ints by value.
    ++*static_cast<int*>(data);
    return *static_cast<int*>(a) - *static_cast<int*>(b);
}

TEST_P(ArrayContract, SortedArrayInsertsInOrderAndEqualsAfterEachOther)
{
    // Equal values are told apart by address: a later one goes after the
    // earlier ones.
    static int values[] = {5, 1, 3, 3, 4, 0, 3, 9, 1};
    int comparisons = 0;
    cups_array_t* array = New(CompareCounting, &comparisons);
    ASSERT_NE(array, nullptr);
    for (int& value : values) {
        EXPECT_EQ(api_.cupsArrayAdd(array, &value), 1);
    }
    EXPECT_GT(comparisons, 0) << "the user data reaches the compare function";

    // Sorted by value, with equal values in insertion order: the 1s are values[1] then values[8],
    // and the 3s are values[2], values[3], values[6].
    const std::vector<int*> expected = {&values[5], &values[1], &values[8], &values[2], &values[3],
                                        &values[6], &values[4], &values[0], &values[7]};
    ASSERT_EQ(api_.cupsArrayCount(array), static_cast<int>(expected.size()));
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(api_.cupsArrayIndex(array, static_cast<int>(i)), expected[i]) << i;
    }
    EXPECT_EQ(api_.cupsArrayFirst(array), expected.front());
    EXPECT_EQ(api_.cupsArrayLast(array), expected.back());
}

INSTANTIATE_TEST_SUITE_P(Cups, ArrayContract, testing::Values(Source::Builtin, Source::Libcups),
                         SourceName);

} // namespace
