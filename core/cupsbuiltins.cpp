// Built-in stand-ins for the libcups file, array and localisation functions,
// used when the loaded library lacks some of them. Each keeps the contract of
// the libcups function it replaces; the objects are our own, so a group of
// built-ins only ever sees objects that the same group made.
#include "cupsbinding.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace {

// ---------------------------------------------------------------------------
// Files

constexpr size_t kFileBufferSize = 4096;

struct BuiltinFile {
    int fd = -1;
    char mode = 'r';     // 'r' reading, 'w' writing (append ends up as 'w')
    bool shared = false; // the one standard-input object: never freed or closed
    bool eof = false;    // a read hit the end; cleared by seeking
    off_t pos = 0;       // logical position of the next byte read or written
    off_t bufpos = 0;    // position of buf[0] (reading)
    size_t ptr = 0;      // next unread byte, or next free byte when writing
    size_t end = 0;      // bytes held in buf (reading)
    char buf[kFileBufferSize];
};

BuiltinFile* AsBuiltin(cups_file_t* fp)
{
    return reinterpret_cast<BuiltinFile*>(fp);
}

cups_file_t* AsCups(BuiltinFile* file)
{
    return reinterpret_cast<cups_file_t*>(file);
}

// Read, write and append, each possibly followed by more (a compression
// level, which is ignored: files are always written plain). Appending cannot
// be combined with compression, as in libcups. Sockets ("s") are not needed
// here and are refused.
bool ModeIsValid(const char* mode)
{
    if (mode == nullptr) {
        return false;
    }
    if (mode[0] != 'r' && mode[0] != 'w' && mode[0] != 'a') {
        return false;
    }
    return !(mode[0] == 'a' && std::isdigit(static_cast<unsigned char>(mode[1])));
}

// Opens a file for writing the way libcups does: refuses a path that is a
// symbolic link or has more than one name, so that a planted link in a shared
// directory cannot redirect the write. Unlike a plain open with O_TRUNC, the
// check comes before anything is truncated.
int OpenForWriting(const char* filename, bool append)
{
    int flags = O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW;
    if (append) {
        flags |= O_APPEND;
    }
    int fd = open(filename, flags, 0666);
    if (fd < 0) {
        if (errno == ELOOP) {
            errno = EPERM;
        }
        return -1;
    }
    struct stat opened;
    struct stat named;
    if (fstat(fd, &opened) != 0 || lstat(filename, &named) != 0) {
        int saved = errno;
        close(fd);
        errno = saved;
        return -1;
    }
    if (opened.st_nlink != 1 || S_ISLNK(named.st_mode) || opened.st_dev != named.st_dev ||
        opened.st_ino != named.st_ino) {
        close(fd);
        errno = EPERM;
        return -1;
    }
    if (!append && S_ISREG(opened.st_mode) && ftruncate(fd, 0) != 0) {
        int saved = errno;
        close(fd);
        errno = saved;
        return -1;
    }
    return fd;
}

BuiltinFile* NewFile(int fd, char mode)
{
    auto* file = new (std::nothrow) BuiltinFile;
    if (file == nullptr) {
        errno = ENOMEM;
        return nullptr;
    }
    file->fd = fd;
    file->mode = mode;
    return file;
}

// Refills the read buffer; returns the number of bytes now held, 0 at the end
// of the file, -1 on an error.
ssize_t Fill(BuiltinFile* file)
{
    file->bufpos = file->pos;
    file->ptr = 0;
    file->end = 0;
    ssize_t got;
    do {
        got = read(file->fd, file->buf, sizeof file->buf);
    } while (got < 0 && errno == EINTR);
    if (got <= 0) {
        file->eof = true;
        return got;
    }
    file->end = static_cast<size_t>(got);
    return got;
}

bool WriteAll(int fd, const char* data, size_t bytes)
{
    while (bytes > 0) {
        ssize_t put = write(fd, data, bytes);
        if (put < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        data += put;
        bytes -= static_cast<size_t>(put);
    }
    return true;
}

bool Flush(BuiltinFile* file)
{
    if (file->mode != 'w' || file->ptr == 0) {
        return true;
    }
    bool ok = WriteAll(file->fd, file->buf, file->ptr);
    file->ptr = 0;
    return ok;
}

BuiltinFile g_stdinFile;
bool g_stdinReady = false;

// ---------------------------------------------------------------------------
// Arrays

struct BuiltinArray {
    std::vector<void*> elements;
    int current = -1;
    cups_array_func_t compare = nullptr;
    void* data = nullptr;
};

BuiltinArray* AsBuiltin(cups_array_t* a)
{
    return reinterpret_cast<BuiltinArray*>(a);
}

// The binding has no way to delete an array: like the library's, they live
// until the process ends. Keeping them listed here keeps them reachable, so
// leak checkers do not count them.
std::vector<BuiltinArray*>& LiveArrays()
{
    static auto* arrays = new std::vector<BuiltinArray*>;
    return *arrays;
}

void* CurrentElement(const BuiltinArray* array)
{
    if (array->current < 0 || static_cast<size_t>(array->current) >= array->elements.size()) {
        return nullptr;
    }
    return array->elements[static_cast<size_t>(array->current)];
}

} // namespace

extern "C" {

// ---------------------------------------------------------------------------
// Localisation

int my_ppdLocalize(ppd_file_t* /*ppd*/)
{
    return 0;
}

cups_lang_t* my_cupsLangDefault(void)
{
    return nullptr;
}

// ---------------------------------------------------------------------------
// Files

cups_file_t* my_cupsTempFile2(char* filename, int len)
{
    if (filename == nullptr || len <= 0) {
        errno = EINVAL;
        return nullptr;
    }
    filename[0] = '\0';

    const char* dir = std::getenv("TMPDIR");
    if (dir == nullptr || dir[0] == '\0') {
        dir = "/tmp";
    }
    std::string path;
    try {
        path = dir;
        path += "/XXXXXX";
    } catch (...) {
        errno = ENOMEM;
        return nullptr;
    }
    // A name that does not fit the caller's buffer would leave a file behind
    // that nobody can remove, so refuse before creating anything.
    if (path.size() >= static_cast<size_t>(len)) {
        errno = ENAMETOOLONG;
        return nullptr;
    }

    int fd = mkostemp(&path[0], O_CLOEXEC);
    if (fd < 0) {
        return nullptr;
    }
    BuiltinFile* file = NewFile(fd, 'w');
    if (file == nullptr) {
        unlink(path.c_str());
        close(fd);
        errno = ENOMEM;
        return nullptr;
    }
    std::memcpy(filename, path.c_str(), path.size() + 1);
    return AsCups(file);
}

cups_file_t* my_cupsFileOpen(const char* filename, const char* mode)
{
    if (filename == nullptr || !ModeIsValid(mode)) {
        errno = EINVAL;
        return nullptr;
    }
    int fd;
    off_t start = 0;
    if (mode[0] == 'r') {
        fd = open(filename, O_RDONLY | O_CLOEXEC);
    } else {
        fd = OpenForWriting(filename, mode[0] == 'a');
    }
    if (fd < 0) {
        return nullptr;
    }
    if (mode[0] == 'a') {
        start = lseek(fd, 0, SEEK_END);
        if (start < 0) {
            start = 0;
        }
    }
    BuiltinFile* file = NewFile(fd, mode[0] == 'r' ? 'r' : 'w');
    if (file == nullptr) {
        close(fd);
        errno = ENOMEM;
        return nullptr;
    }
    file->pos = start;
    return AsCups(file);
}

cups_file_t* my_cupsFileOpenFd(int fd, const char* mode)
{
    if (fd < 0 || !ModeIsValid(mode)) {
        errno = EINVAL;
        return nullptr;
    }
    BuiltinFile* file = NewFile(fd, mode[0] == 'r' ? 'r' : 'w');
    if (file == nullptr) {
        return nullptr;
    }
    if (mode[0] == 'a') {
        off_t end = lseek(fd, 0, SEEK_END);
        file->pos = end < 0 ? 0 : end;
    }
    // The descriptor now belongs to the file object: keep it from leaking
    // into programs we start.
    int flags = fcntl(fd, F_GETFD);
    if (flags >= 0) {
        fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
    }
    return AsCups(file);
}

cups_file_t* my_cupsFileStdin(void)
{
    if (!g_stdinReady) {
        g_stdinFile.fd = 0;
        g_stdinFile.mode = 'r';
        g_stdinFile.shared = true;
        g_stdinReady = true;
    }
    return AsCups(&g_stdinFile);
}

int my_cupsFileClose(cups_file_t* fp)
{
    BuiltinFile* file = AsBuiltin(fp);
    if (file == nullptr) {
        return -1;
    }
    int status = Flush(file) ? 0 : -1;
    if (file->shared) {
        // Standard input stays open and usable for the next caller.
        return status;
    }
    if (close(file->fd) != 0) {
        status = -1;
    }
    delete file;
    return status;
}

size_t my_cupsFileGetLine(cups_file_t* fp, char* buf, size_t buflen)
{
    BuiltinFile* file = AsBuiltin(fp);
    if (file == nullptr || file->mode != 'r' || buf == nullptr || buflen < 3) {
        return 0;
    }
    // Room for a CR LF pair and the terminator is kept back, so that a pair
    // is never split when the line has to be cut.
    size_t n = 0;
    const size_t limit = buflen - 2;
    while (n < limit) {
        if (file->ptr >= file->end && Fill(file) <= 0) {
            break;
        }
        char ch = file->buf[file->ptr++];
        buf[n++] = ch;
        file->pos++;
        if (ch == '\r') {
            if (file->ptr >= file->end && Fill(file) <= 0) {
                break;
            }
            if (file->buf[file->ptr] == '\n') {
                buf[n++] = file->buf[file->ptr++];
                file->pos++;
            }
            break;
        }
        if (ch == '\n') {
            break;
        }
    }
    buf[n] = '\0';
    return n;
}

ssize_t my_cupsFileWrite(cups_file_t* fp, const char* buf, size_t bytes)
{
    BuiltinFile* file = AsBuiltin(fp);
    if (file == nullptr || buf == nullptr || file->mode != 'w') {
        return -1;
    }
    if (bytes == 0) {
        return 0;
    }
    if (bytes > sizeof file->buf - file->ptr && !Flush(file)) {
        return -1;
    }
    if (bytes >= sizeof file->buf) {
        if (!WriteAll(file->fd, buf, bytes)) {
            return -1;
        }
    } else {
        std::memcpy(file->buf + file->ptr, buf, bytes);
        file->ptr += bytes;
    }
    file->pos += static_cast<off_t>(bytes);
    return static_cast<ssize_t>(bytes);
}

off_t my_cupsFileTell(cups_file_t* fp)
{
    BuiltinFile* file = AsBuiltin(fp);
    return file == nullptr ? 0 : file->pos;
}

ssize_t my_cupsFileRead(cups_file_t* fp, char* buf, size_t bytes)
{
    BuiltinFile* file = AsBuiltin(fp);
    if (file == nullptr || buf == nullptr || file->mode != 'r') {
        return -1;
    }
    if (bytes == 0) {
        return 0;
    }
    if (file->eof && file->ptr >= file->end) {
        return -1;
    }
    size_t total = 0;
    while (total < bytes) {
        if (file->ptr >= file->end && Fill(file) <= 0) {
            break;
        }
        size_t count = std::min(file->end - file->ptr, bytes - total);
        std::memcpy(buf + total, file->buf + file->ptr, count);
        file->ptr += count;
        file->pos += static_cast<off_t>(count);
        total += count;
    }
    return total > 0 ? static_cast<ssize_t>(total) : -1;
}

off_t my_cupsFileSeek(cups_file_t* fp, off_t pos)
{
    BuiltinFile* file = AsBuiltin(fp);
    if (file == nullptr || pos < 0 || file->mode != 'r') {
        return -1;
    }
    // Within the bytes already buffered nothing needs to be read again; this
    // also lets a pipe go back to the start of what it has delivered so far.
    if (file->end > 0 && pos >= file->bufpos &&
        pos < file->bufpos + static_cast<off_t>(file->end)) {
        file->ptr = static_cast<size_t>(pos - file->bufpos);
        file->pos = pos;
        file->eof = false;
        return pos;
    }
    if (lseek(file->fd, pos, SEEK_SET) < 0) {
        return -1;
    }
    file->pos = pos;
    file->bufpos = pos;
    file->ptr = 0;
    file->end = 0;
    file->eof = false;
    return pos;
}

off_t my_cupsFileRewind(cups_file_t* fp)
{
    return my_cupsFileSeek(fp, 0);
}

// ---------------------------------------------------------------------------
// Arrays

cups_array_t* my_cupsArrayNew(cups_array_func_t f, void* d)
{
    auto* array = new (std::nothrow) BuiltinArray;
    if (array == nullptr) {
        return nullptr;
    }
    array->compare = f;
    array->data = d;
    try {
        LiveArrays().push_back(array);
    } catch (...) {
        delete array;
        return nullptr;
    }
    return reinterpret_cast<cups_array_t*>(array);
}

int my_cupsArrayAdd(cups_array_t* a, void* e)
{
    BuiltinArray* array = AsBuiltin(a);
    if (array == nullptr || e == nullptr) {
        return 0;
    }
    std::vector<void*>& elements = array->elements;
    size_t at = elements.size();
    if (array->compare != nullptr) {
        // After every element that does not sort after the new one, so that
        // equal elements keep the order in which they were added.
        auto place = std::upper_bound(elements.begin(), elements.end(), e,
                                      [array](void* value, void* element) {
                                          return array->compare(value, element, array->data) < 0;
                                      });
        at = static_cast<size_t>(place - elements.begin());
    }
    try {
        elements.insert(elements.begin() + static_cast<std::ptrdiff_t>(at), e);
    } catch (...) {
        return 0;
    }
    // The current element stays the same element when one is inserted before it.
    if (at < elements.size() - 1 && array->current >= static_cast<int>(at)) {
        array->current++;
    }
    return 1;
}

int my_cupsArrayCount(cups_array_t* a)
{
    BuiltinArray* array = AsBuiltin(a);
    return array == nullptr ? 0 : static_cast<int>(array->elements.size());
}

void* my_cupsArrayFirst(cups_array_t* a)
{
    BuiltinArray* array = AsBuiltin(a);
    if (array == nullptr) {
        return nullptr;
    }
    array->current = 0;
    return CurrentElement(array);
}

void* my_cupsArrayLast(cups_array_t* a)
{
    BuiltinArray* array = AsBuiltin(a);
    if (array == nullptr) {
        return nullptr;
    }
    array->current = static_cast<int>(array->elements.size()) - 1;
    return CurrentElement(array);
}

void* my_cupsArrayIndex(cups_array_t* a, int n)
{
    BuiltinArray* array = AsBuiltin(a);
    if (array == nullptr) {
        return nullptr;
    }
    array->current = n;
    return CurrentElement(array);
}

} // extern "C"
