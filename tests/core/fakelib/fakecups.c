/* A stand-in for libcups that exports the names the driver looks up and
 * nothing else. One source builds every variant: FAKECUPS_WITHOUT_<name>
 * leaves that function out, FAKECUPS_UNRESOLVED makes the library depend on
 * a symbol nobody defines, so that loading it with immediate binding fails.
 * The functions are never called: the tests only compare addresses. */
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#define FAKE(name)                                                                                 \
    void name(void);                                                                               \
    void name(void) {}

/* Appends this variant's name to the file named by CLX_FAKECUPS_TRACE, so
 * that a test can tell which libraries were really loaded. */
__attribute__((constructor)) static void fakecups_loaded(void)
{
    const char* trace = getenv("CLX_FAKECUPS_TRACE");
    if (trace == NULL || trace[0] == '\0') {
        return;
    }
    int fd = open(trace, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) {
        return;
    }
    const char line[] = FAKECUPS_VARIANT "\n";
    ssize_t put = write(fd, line, strlen(line));
    (void)put;
    close(fd);
}

#ifdef FAKECUPS_UNRESOLVED
void clx_fakecups_nowhere_defined(void);
void clx_fakecups_needs_missing_symbol(void);
void clx_fakecups_needs_missing_symbol(void)
{
    clx_fakecups_nowhere_defined();
}
#endif

FAKE(cupsGetDests)
FAKE(cupsSetDests)
FAKE(cupsFreeDests)
FAKE(cupsGetDest)
FAKE(cupsAddOption)
FAKE(cupsParseOptions)
FAKE(cupsMarkOptions)
FAKE(cupsGetOption)
FAKE(cupsFreeOptions)
FAKE(cupsGetPPD)
FAKE(cupsTempFile2)
FAKE(ppdOpenFile)
FAKE(ppdClose)
FAKE(ppdMarkDefaults)
FAKE(ppdFindOption)
FAKE(ppdFindChoice)
FAKE(ppdMarkOption)
FAKE(ppdFindMarkedChoice)
FAKE(ppdPageSize)
FAKE(ppdFindAttr)
#ifndef FAKECUPS_WITHOUT_ppdFindNextAttr
FAKE(ppdFindNextAttr)
#endif
FAKE(ppdIsMarked)
#ifndef FAKECUPS_WITHOUT_ppdLocalize
FAKE(ppdLocalize)
#endif
FAKE(cupsFileClose)
FAKE(cupsFileGetLine)
FAKE(cupsFileOpen)
FAKE(cupsFileOpenFd)
#ifndef FAKECUPS_WITHOUT_cupsFileStdin
FAKE(cupsFileStdin)
#endif
FAKE(cupsFileWrite)
FAKE(cupsFileTell)
FAKE(cupsFileRead)
FAKE(cupsFileSeek)
FAKE(cupsFileRewind)
FAKE(cupsArrayAdd)
FAKE(cupsArrayNew)
FAKE(cupsArrayCount)
FAKE(cupsArrayFirst)
FAKE(cupsArrayLast)
#ifndef FAKECUPS_WITHOUT_cupsArrayIndex
FAKE(cupsArrayIndex)
#endif
#ifndef FAKECUPS_WITHOUT_cupsLangDefault
FAKE(cupsLangDefault)
#endif
FAKE(cupsLangFree)
FAKE(cupsServer)
FAKE(ippPort)
FAKE(cupsEncryption)
FAKE(httpConnect2)
FAKE(httpSetTimeout)
FAKE(httpClose)
FAKE(cupsGetDests2)
FAKE(cupsGetFd)
FAKE(httpAssembleURI)
FAKE(ippNewRequest)
FAKE(ippAddString)
FAKE(cupsDoRequest)
FAKE(ippDelete)
FAKE(cupsLastError)
FAKE(ippFindAttribute)
FAKE(ippGetCount)
FAKE(ippGetInteger)
FAKE(ippGetString)
FAKE(ippAddStrings)
FAKE(ippFirstAttribute)
FAKE(ippNextAttribute)
FAKE(ippGetName)
FAKE(ippGetGroupTag)
