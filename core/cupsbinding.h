// Run-time binding to the CUPS client library. Nothing in the driver links
// libcups; every call goes through a CupsLibrary loaded with dlopen.
#pragma once

#include <cups/array.h>
#include <cups/cups.h>
#include <cups/file.h>
#include <cups/language.h>
#include <cups/ppd.h>
#include <sys/types.h>

#include <cstddef>

// Every entry point of the binding, in look-up order (the order of the
// record's slots): the built-in set that can stand in for it, its return
// type, its name and its parameters. The function types, the record, the
// built-in declarations and the look-up are all made from this one list.
//
// Built-in sets: NONE, the library must have it; ALONE, a built-in replaces
// it on its own; FILES and ARRAYS, a built-in set replaces the whole group
// when any member is missing (their objects must never cross between a
// library and the built-ins).
#define CLX_CUPS_ENTRY_POINTS(X)                                                                   \
    X(NONE, int, cupsGetDests, (cups_dest_t**))                                                    \
    X(NONE, void, cupsSetDests, (int, cups_dest_t*))                                               \
    X(NONE, void, cupsFreeDests, (int, cups_dest_t*))                                              \
    X(NONE, cups_dest_t*, cupsGetDest, (const char*, const char*, int, cups_dest_t*))              \
    X(NONE, int, cupsAddOption, (const char*, const char*, int, cups_option_t**))                  \
    X(NONE, int, cupsParseOptions, (const char*, int, cups_option_t**))                            \
    X(NONE, int, cupsMarkOptions, (ppd_file_t*, int, cups_option_t*))                              \
    X(NONE, const char*, cupsGetOption, (const char*, int, cups_option_t*))                        \
    X(NONE, void, cupsFreeOptions, (int, cups_option_t*))                                          \
    X(NONE, const char*, cupsGetPPD, (const char*))                                                \
    X(FILES, cups_file_t*, cupsTempFile2, (char*, int))                                            \
    X(NONE, ppd_file_t*, ppdOpenFile, (const char*))                                               \
    X(NONE, void, ppdClose, (ppd_file_t*))                                                         \
    X(NONE, void, ppdMarkDefaults, (ppd_file_t*))                                                  \
    X(NONE, ppd_option_t*, ppdFindOption, (ppd_file_t*, const char*))                              \
    X(NONE, ppd_choice_t*, ppdFindChoice, (ppd_option_t*, const char*))                            \
    X(NONE, int, ppdMarkOption, (ppd_file_t*, const char*, const char*))                           \
    X(NONE, ppd_choice_t*, ppdFindMarkedChoice, (ppd_file_t*, const char*))                        \
    X(NONE, ppd_size_t*, ppdPageSize, (ppd_file_t*, const char*))                                  \
    X(NONE, ppd_attr_t*, ppdFindAttr, (ppd_file_t*, const char*, const char*))                     \
    X(NONE, ppd_attr_t*, ppdFindNextAttr, (ppd_file_t*, const char*, const char*))                 \
    X(NONE, int, ppdIsMarked, (ppd_file_t*, const char*, const char*))                             \
    X(ALONE, int, ppdLocalize, (ppd_file_t*))                                                      \
    X(FILES, int, cupsFileClose, (cups_file_t*))                                                   \
    X(FILES, size_t, cupsFileGetLine, (cups_file_t*, char*, size_t))                               \
    X(FILES, cups_file_t*, cupsFileOpen, (const char*, const char*))                               \
    X(FILES, cups_file_t*, cupsFileOpenFd, (int, const char*))                                     \
    X(FILES, cups_file_t*, cupsFileStdin, (void))                                                  \
    X(FILES, ssize_t, cupsFileWrite, (cups_file_t*, const char*, size_t))                          \
    X(FILES, off_t, cupsFileTell, (cups_file_t*))                                                  \
    X(FILES, ssize_t, cupsFileRead, (cups_file_t*, char*, size_t))                                 \
    X(FILES, off_t, cupsFileSeek, (cups_file_t*, off_t))                                           \
    X(FILES, off_t, cupsFileRewind, (cups_file_t*))                                                \
    X(ARRAYS, int, cupsArrayAdd, (cups_array_t*, void*))                                           \
    X(ARRAYS, cups_array_t*, cupsArrayNew, (cups_array_func_t, void*))                             \
    X(ARRAYS, int, cupsArrayCount, (cups_array_t*))                                                \
    X(ARRAYS, void*, cupsArrayFirst, (cups_array_t*))                                              \
    X(ARRAYS, void*, cupsArrayLast, (cups_array_t*))                                               \
    X(ARRAYS, void*, cupsArrayIndex, (cups_array_t*, int))                                         \
    X(ALONE, cups_lang_t*, cupsLangDefault, (void))                                                \
    X(NONE, void, cupsLangFree, (cups_lang_t*))                                                    \
    X(NONE, const char*, cupsServer, (void))                                                       \
    X(NONE, int, ippPort, (void))                                                                  \
    X(NONE, http_encryption_t, cupsEncryption, (void))                                             \
    X(NONE, http_t*, httpConnect2,                                                                 \
      (const char*, int, http_addrlist_t*, int, http_encryption_t, int, int, int*))                \
    X(NONE, void, httpSetTimeout, (http_t*, double, http_timeout_cb_t, void*))                     \
    X(NONE, void, httpClose, (http_t*))                                                            \
    X(NONE, int, cupsGetDests2, (http_t*, cups_dest_t**))                                          \
    X(NONE, http_status_t, cupsGetFd, (http_t*, const char*, int))                                 \
    X(NONE, http_uri_status_t, httpAssembleURI,                                                    \
      (http_uri_coding_t, char*, int, const char*, const char*, const char*, int, const char*))    \
    X(NONE, ipp_t*, ippNewRequest, (ipp_op_t))                                                     \
    X(NONE, ipp_attribute_t*, ippAddString,                                                        \
      (ipp_t*, ipp_tag_t, ipp_tag_t, const char*, const char*, const char*))                       \
    X(NONE, ipp_t*, cupsDoRequest, (http_t*, ipp_t*, const char*))                                 \
    X(NONE, void, ippDelete, (ipp_t*))                                                             \
    X(NONE, ipp_status_t, cupsLastError, (void))                                                   \
    X(NONE, ipp_attribute_t*, ippFindAttribute, (ipp_t*, const char*, ipp_tag_t))                  \
    X(NONE, int, ippGetCount, (ipp_attribute_t*))                                                  \
    X(NONE, int, ippGetInteger, (ipp_attribute_t*, int))                                           \
    X(NONE, const char*, ippGetString, (ipp_attribute_t*, int, const char**))                      \
    X(NONE, ipp_attribute_t*, ippAddStrings,                                                       \
      (ipp_t*, ipp_tag_t, ipp_tag_t, const char*, int, const char*, const char* const*))           \
    X(NONE, ipp_attribute_t*, ippFirstAttribute, (ipp_t*))                                         \
    X(NONE, ipp_attribute_t*, ippNextAttribute, (ipp_t*))                                          \
    X(NONE, const char*, ippGetName, (ipp_attribute_t*))                                           \
    X(NONE, ipp_tag_t, ippGetGroupTag, (ipp_attribute_t*))

extern "C" {
#define CLX_CUPS_TYPEDEF(set, ret, name, args) typedef ret(*pfn_##name) args;
CLX_CUPS_ENTRY_POINTS(CLX_CUPS_TYPEDEF)
#undef CLX_CUPS_TYPEDEF
}

// The binding record: the library handle, then one entry point per function
// in look-up order. Each entry keeps the contract of the libcups function of
// the same name.
struct CupsLibrary {
    void* handle;
#define CLX_CUPS_SLOT(set, ret, name, args) pfn_##name name;
    CLX_CUPS_ENTRY_POINTS(CLX_CUPS_SLOT)
#undef CLX_CUPS_SLOT
};

// Where libcups is looked for; each list is tried in order and ends in null.
//
// The loader's search: the library's soname alone, which the dynamic loader
// looks up as it does for every library a program links (LD_LIBRARY_PATH,
// its cache, this architecture's directories). Packaged programs use it, so
// they load the system's libcups on every architecture, the same one as the
// libraries they link (libcupsimage, PAPPL), and never a copy that merely
// lies at a fixed path.
//
// The path list of development builds: fixed locations first, then the
// loader's search.
constexpr const char* kCupsSoname = "libcups.so.2";
extern const char* const g_cupsLibraryLoaderSearch[];
extern const char* const g_cupsLibraryPathList[];
// The one of the two this build uses (CMake option CLX_LIBCUPS_FROM_LOADER).
extern const char* const* const g_cupsLibrarySearchList;

// 0 when the binding is complete, 1 otherwise (binding left all zero).
int LoadCupsLibrary(CupsLibrary* lib);
// The same with a caller-given, null-terminated search list.
int LoadCupsLibraryFrom(CupsLibrary* lib, const char* const* searchList);
void* TryLibLocation(const char* path);
void FreeCupsLibrary(CupsLibrary* lib);

// Built-in replacements, installed by set when the library lacks a member.
#define CLX_CUPS_BUILTIN_NONE(ret, name, args)
#define CLX_CUPS_BUILTIN_ALONE(ret, name, args) ret my_##name args;
#define CLX_CUPS_BUILTIN_FILES(ret, name, args) ret my_##name args;
#define CLX_CUPS_BUILTIN_ARRAYS(ret, name, args) ret my_##name args;
#define CLX_CUPS_DECLARE_BUILTIN(set, ret, name, args) CLX_CUPS_BUILTIN_##set(ret, name, args)
extern "C" {
CLX_CUPS_ENTRY_POINTS(CLX_CUPS_DECLARE_BUILTIN)
}
#undef CLX_CUPS_DECLARE_BUILTIN
