// Locales generated with localedef for tests that run under a language the
// machine may not have installed.
#ifndef CLX_TESTS_SUPPORT_TEST_LOCALE_H
#define CLX_TESTS_SUPPORT_TEST_LOCALE_H

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>

#ifndef CLX_BINARY_DIR
#error "CLX_BINARY_DIR must name the build tree"
#endif

namespace clx_test {

// The directory that goes into LOCPATH for the locales GenerateLocale makes.
inline std::string LocaleDir()
{
    return std::string(CLX_BINARY_DIR) + "/test-locales";
}

// Makes `locale` (for instance "de_DE.UTF-8") available under LocaleDir(),
// generated once per build tree. False when localedef cannot build it here.
inline bool GenerateLocale(const std::string& locale)
{
    namespace fs = std::filesystem;
    const std::string target = LocaleDir() + "/" + locale;
    if (fs::exists(target + "/LC_CTYPE"))
        return true;
    std::error_code error;
    fs::create_directories(LocaleDir(), error);
    // Generated beside the target and renamed, so that tests running side by
    // side never see half a locale.
    const std::string scratch = target + ".tmp" + std::to_string(getpid());
    const std::string input = locale.substr(0, locale.find('.'));
    const pid_t pid = fork();
    if (pid == 0) {
        execlp("localedef", "localedef", "-i", input.c_str(), "-f", "UTF-8", scratch.c_str(),
               static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    while (pid > 0 && waitpid(pid, &status, 0) < 0) {
    }
    if (fs::exists(scratch + "/LC_CTYPE"))
        fs::rename(scratch, target, error);
    fs::remove_all(scratch, error);
    return fs::exists(target + "/LC_CTYPE");
}

} // namespace clx_test

#endif // CLX_TESTS_SUPPORT_TEST_LOCALE_H
