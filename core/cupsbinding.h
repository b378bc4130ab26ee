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

extern "C" {
typedef int (*pfn_cupsGetDests)(cups_dest_t**);
typedef void (*pfn_cupsSetDests)(int, cups_dest_t*);
typedef void (*pfn_cupsFreeDests)(int, cups_dest_t*);
typedef cups_dest_t* (*pfn_cupsGetDest)(const char*, const char*, int, cups_dest_t*);
typedef int (*pfn_cupsAddOption)(const char*, const char*, int, cups_option_t**);
typedef int (*pfn_cupsParseOptions)(const char*, int, cups_option_t**);
typedef int (*pfn_cupsMarkOptions)(ppd_file_t*, int, cups_option_t*);
typedef const char* (*pfn_cupsGetOption)(const char*, int, cups_option_t*);
typedef void (*pfn_cupsFreeOptions)(int, cups_option_t*);
typedef const char* (*pfn_cupsGetPPD)(const char*);
typedef cups_file_t* (*pfn_cupsTempFile2)(char*, int);
typedef ppd_file_t* (*pfn_ppdOpenFile)(const char*);
typedef void (*pfn_ppdClose)(ppd_file_t*);
typedef void (*pfn_ppdMarkDefaults)(ppd_file_t*);
typedef ppd_option_t* (*pfn_ppdFindOption)(ppd_file_t*, const char*);
typedef ppd_choice_t* (*pfn_ppdFindChoice)(ppd_option_t*, const char*);
typedef int (*pfn_ppdMarkOption)(ppd_file_t*, const char*, const char*);
typedef ppd_choice_t* (*pfn_ppdFindMarkedChoice)(ppd_file_t*, const char*);
typedef ppd_size_t* (*pfn_ppdPageSize)(ppd_file_t*, const char*);
typedef ppd_attr_t* (*pfn_ppdFindAttr)(ppd_file_t*, const char*, const char*);
typedef ppd_attr_t* (*pfn_ppdFindNextAttr)(ppd_file_t*, const char*, const char*);
typedef int (*pfn_ppdIsMarked)(ppd_file_t*, const char*, const char*);
typedef int (*pfn_ppdLocalize)(ppd_file_t*);
typedef int (*pfn_cupsFileClose)(cups_file_t*);
typedef size_t (*pfn_cupsFileGetLine)(cups_file_t*, char*, size_t);
typedef cups_file_t* (*pfn_cupsFileOpen)(const char*, const char*);
typedef cups_file_t* (*pfn_cupsFileOpenFd)(int, const char*);
typedef cups_file_t* (*pfn_cupsFileStdin)(void);
typedef ssize_t (*pfn_cupsFileWrite)(cups_file_t*, const char*, size_t);
typedef off_t (*pfn_cupsFileTell)(cups_file_t*);
typedef ssize_t (*pfn_cupsFileRead)(cups_file_t*, char*, size_t);
typedef off_t (*pfn_cupsFileSeek)(cups_file_t*, off_t);
typedef off_t (*pfn_cupsFileRewind)(cups_file_t*);
typedef int (*pfn_cupsArrayAdd)(cups_array_t*, void*);
typedef cups_array_t* (*pfn_cupsArrayNew)(cups_array_func_t, void*);
typedef int (*pfn_cupsArrayCount)(cups_array_t*);
typedef void* (*pfn_cupsArrayFirst)(cups_array_t*);
typedef void* (*pfn_cupsArrayLast)(cups_array_t*);
typedef void* (*pfn_cupsArrayIndex)(cups_array_t*, int);
typedef cups_lang_t* (*pfn_cupsLangDefault)(void);
typedef void (*pfn_cupsLangFree)(cups_lang_t*);
}

// The binding record: the library handle, then one entry point per function
// in look-up order. Each entry keeps the contract of the libcups function of
// the same name.
struct CupsLibrary {
    void* handle;
    pfn_cupsGetDests cupsGetDests;
    pfn_cupsSetDests cupsSetDests;
    pfn_cupsFreeDests cupsFreeDests;
    pfn_cupsGetDest cupsGetDest;
    pfn_cupsAddOption cupsAddOption;
    pfn_cupsParseOptions cupsParseOptions;
    pfn_cupsMarkOptions cupsMarkOptions;
    pfn_cupsGetOption cupsGetOption;
    pfn_cupsFreeOptions cupsFreeOptions;
    pfn_cupsGetPPD cupsGetPPD;
    pfn_cupsTempFile2 cupsTempFile2;
    pfn_ppdOpenFile ppdOpenFile;
    pfn_ppdClose ppdClose;
    pfn_ppdMarkDefaults ppdMarkDefaults;
    pfn_ppdFindOption ppdFindOption;
    pfn_ppdFindChoice ppdFindChoice;
    pfn_ppdMarkOption ppdMarkOption;
    pfn_ppdFindMarkedChoice ppdFindMarkedChoice;
    pfn_ppdPageSize ppdPageSize;
    pfn_ppdFindAttr ppdFindAttr;
    pfn_ppdFindNextAttr ppdFindNextAttr;
    pfn_ppdIsMarked ppdIsMarked;
    pfn_ppdLocalize ppdLocalize;
    pfn_cupsFileClose cupsFileClose;
    pfn_cupsFileGetLine cupsFileGetLine;
    pfn_cupsFileOpen cupsFileOpen;
    pfn_cupsFileOpenFd cupsFileOpenFd;
    pfn_cupsFileStdin cupsFileStdin;
    pfn_cupsFileWrite cupsFileWrite;
    pfn_cupsFileTell cupsFileTell;
    pfn_cupsFileRead cupsFileRead;
    pfn_cupsFileSeek cupsFileSeek;
    pfn_cupsFileRewind cupsFileRewind;
    pfn_cupsArrayAdd cupsArrayAdd;
    pfn_cupsArrayNew cupsArrayNew;
    pfn_cupsArrayCount cupsArrayCount;
    pfn_cupsArrayFirst cupsArrayFirst;
    pfn_cupsArrayLast cupsArrayLast;
    pfn_cupsArrayIndex cupsArrayIndex;
    pfn_cupsLangDefault cupsLangDefault;
    pfn_cupsLangFree cupsLangFree;
};

// The shipped search list, tried in order; null-terminated.
extern const char* const g_cupsLibrarySearchList[];

// 0 when the binding is complete, 1 otherwise (binding left all zero).
int LoadCupsLibrary(CupsLibrary* lib);
// The same with a caller-given, null-terminated search list.
int LoadCupsLibraryFrom(CupsLibrary* lib, const char* const* searchList);
void* TryLibLocation(const char* path);
void FreeCupsLibrary(CupsLibrary* lib);

// Built-in replacements, installed by group when the library lacks a member.
extern "C" {
int my_ppdLocalize(ppd_file_t* ppd);
cups_lang_t* my_cupsLangDefault(void);

cups_file_t* my_cupsTempFile2(char* filename, int len);
int my_cupsFileClose(cups_file_t* fp);
size_t my_cupsFileGetLine(cups_file_t* fp, char* buf, size_t buflen);
cups_file_t* my_cupsFileOpen(const char* filename, const char* mode);
cups_file_t* my_cupsFileOpenFd(int fd, const char* mode);
cups_file_t* my_cupsFileStdin(void);
ssize_t my_cupsFileWrite(cups_file_t* fp, const char* buf, size_t bytes);
off_t my_cupsFileTell(cups_file_t* fp);
ssize_t my_cupsFileRead(cups_file_t* fp, char* buf, size_t bytes);
off_t my_cupsFileSeek(cups_file_t* fp, off_t pos);
off_t my_cupsFileRewind(cups_file_t* fp);

int my_cupsArrayAdd(cups_array_t* a, void* e);
cups_array_t* my_cupsArrayNew(cups_array_func_t f, void* d);
int my_cupsArrayCount(cups_array_t* a);
void* my_cupsArrayFirst(cups_array_t* a);
void* my_cupsArrayLast(cups_array_t* a);
void* my_cupsArrayIndex(cups_array_t* a, int n);
}
