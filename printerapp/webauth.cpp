/*
 * Answers PAPPL's authentication callback for HTTP Basic logins. CheckAdmin decodes the
 * Authorization header with ParseBasicAuthorization, checks the name and password through PAM with
 * PamAccepts, and then requires IsAdminUser before recording the client's user name. A request
 * whose group is null or empty passes with no login. InstallAdminAuth registers the callback with
 * a static AuthConfig holding the PAM service name, which every check reads.
 */
#include "webauth.h"

#include <grp.h>
#include <pwd.h>
#include <security/pam_appl.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <vector>

const char* const kAdminPamService = "clx-printer-app";

namespace {

struct AuthConfig {
    std::string pamService;
};

// PAM asks for the password (and maybe the name again); everything else
// is answered with nothing.
int AnswerPam(int count, const struct pam_message** messages, struct pam_response** responses,
              void* data)
{
    auto* password = static_cast<const std::string*>(data);
    // PAM takes ownership of the array and the strdup'd strings. Every prompt, echoed or not, is
    // answered with the password, and any other message gets a null reply.
    auto* answers =
        static_cast<pam_response*>(calloc(static_cast<size_t>(count), sizeof(pam_response)));
    if (!answers)
        return PAM_BUF_ERR;
    for (int i = 0; i < count; i++) {
        if (messages[i]->msg_style == PAM_PROMPT_ECHO_OFF ||
            messages[i]->msg_style == PAM_PROMPT_ECHO_ON)
            answers[i].resp = strdup(password->c_str());
    }
    *responses = answers;
    return PAM_SUCCESS;
}

bool PamAccepts(const std::string& service, const std::string& user, const std::string& password)
{
    // The pam_conv data pointer is non-const, hence the cast; AnswerPam only reads the string.
    struct pam_conv conversation = {AnswerPam, const_cast<std::string*>(&password)};
    pam_handle_t* handle = nullptr;
    int status = pam_start(service.c_str(), user.c_str(), &conversation, &handle);
    // Both authentication and the account check must pass, and the last status is also handed to
    // pam_end.
    if (status == PAM_SUCCESS)
        status = pam_authenticate(handle, PAM_SILENT);
    if (status == PAM_SUCCESS)
        status = pam_acct_mgmt(handle, PAM_SILENT);
    if (handle)
        pam_end(handle, status);
    return status == PAM_SUCCESS;
}

http_status_t CheckAdmin(pappl_client_t* client, const char* group, gid_t groupId, void* data)
{
    const auto* config = static_cast<const AuthConfig*>(data);
    // Printing asks with the print group, none unless one was set: then
    // anyone may print. The administrative group is always set.
    if (!group || !*group)
        return HTTP_STATUS_CONTINUE;
    std::string user;
    std::string password;
    const char* header = httpGetField(papplClientGetHTTP(client), HTTP_FIELD_AUTHORIZATION);
    if (!ParseBasicAuthorization(header, &user, &password) ||
        !PamAccepts(config->pamService, user, password))
        return HTTP_STATUS_UNAUTHORIZED;
    if (!IsAdminUser(user, groupId))
        return HTTP_STATUS_FORBIDDEN;
    papplClientSetUsername(client, user.c_str());
    return HTTP_STATUS_CONTINUE;
}

} // namespace

bool ParseBasicAuthorization(const char* header, std::string* user, std::string* password)
{
    static const char kScheme[] = "Basic ";
    if (!header || strncasecmp(header, kScheme, sizeof kScheme - 1) != 0)
        return false;
    const char* encoded = header + sizeof kScheme - 1;
    while (*encoded == ' ')
        encoded++;
    // Base64 decodes to fewer bytes than its text, and a length that fills the buffer is treated
    // as not decoded whole.
    std::vector<char> decoded(strlen(encoded) + 4, '\0');
    int length = static_cast<int>(decoded.size());
    httpDecode64_2(decoded.data(), &length, encoded);
    if (length <= 0 || static_cast<size_t>(length) >= decoded.size())
        return false;
    std::string text(decoded.data(), static_cast<size_t>(length));
    // The text is split at the first colon, so the password may hold colons or be empty, but the
    // user name may not be empty. For example, "Basic YTpi" decodes to "a:b", giving user a and
    // password b.
    size_t colon = text.find(':');
    if (colon == std::string::npos || colon == 0)
        return false;
    *user = text.substr(0, colon);
    *password = text.substr(colon + 1);
    return true;
}

bool IsAdminUser(const std::string& user, gid_t groupId)
{
    struct passwd entry;
    struct passwd* found = nullptr;
    std::vector<char> buffer(16384);
    if (getpwnam_r(user.c_str(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
        return false;
    // Root is admitted whatever the group, even when groupId is -1.
    if (found->pw_uid == 0)
        return true;
    if (groupId == static_cast<gid_t>(-1))
        return false;
    // getgrouplist includes the primary group. When 64 entries are too few it fails and sets count
    // to the size needed, and the second call uses that size.
    int count = 64;
    std::vector<gid_t> groups(static_cast<size_t>(count));
    if (getgrouplist(user.c_str(), found->pw_gid, groups.data(), &count) < 0) {
        groups.resize(static_cast<size_t>(count));
        if (getgrouplist(user.c_str(), found->pw_gid, groups.data(), &count) < 0)
            return false;
    }
    groups.resize(static_cast<size_t>(count));
    for (gid_t g : groups) {
        if (g == groupId)
            return true;
    }
    return false;
}

void InstallAdminAuth(pappl_system_t* system, const std::string& pamService)
{
    // Lives as long as the system, which lives until the program ends.
    static AuthConfig config;
    // Installing again overwrites the service name that every installed check reads.
    config.pamService = pamService;
    papplSystemSetAuthCallback(system, "Basic", CheckAdmin, &config);
}
