// Who may change the application from the network: root and the members of
// the system's administrative group (lpadmin), logged in with their own
// account and password (HTTP Basic, checked by PAM).
//
// PAPPL's own check refuses root unless root is in the group, so the
// application answers PAPPL's authentication callback itself. Requests on
// the local domain socket never reach it: PAPPL admits those by their peer.
#pragma once

#include <pappl/pappl.h>

#include <string>

// The PAM service the logins are checked with (/etc/pam.d/clx-printer-app).
extern const char* const kAdminPamService;

// Installs the check on `system`; `pamService` names the PAM service.
void InstallAdminAuth(pappl_system_t* system, const std::string& pamService);

// The user name and password of an "Authorization: Basic ..." value; false
// when it is not one.
bool ParseBasicAuthorization(const char* header, std::string* user, std::string* password);

// Whether `user` may administer: root, or a member of group `groupId`
// (primary or supplementary). An unknown user may not.
bool IsAdminUser(const std::string& user, gid_t groupId);
