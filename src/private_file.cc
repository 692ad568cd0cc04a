/*
 * Names a base folder from the environment or the password database, creates folders level by
 * level, and replaces a file by way of a temporary one. write_private_file makes the folders above
 * its path itself, so they need not exist beforehand; user_folder only names a folder and creates
 * nothing.
 */
#include "private_file.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

std::string user_folder(const char* variable, const char* below_home) {
  const char* set = getenv(variable);
  if (set && set[0] == '/') return set;
  const char* home = getenv("HOME");
  if (!home || home[0] != '/') {
    const passwd* user = getpwuid(getuid());
    home = user ? user->pw_dir : nullptr;
  }
  if (!home || home[0] != '/') return "";
  return std::string(home) + "/" + below_home;
}

bool make_private_folder(const std::string& folder) {
  // The search starts at 1 to pass over a leading slash: "/a/b" is made as "/a", then "/a/b". A
  // level that exists keeps its mode.
  for (size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
    std::string part = folder.substr(0, slash);
    if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    if (slash == std::string::npos) return true;
  }
}

bool write_private_file(const std::string& path, const std::string& text, std::string* why) {
  size_t slash = path.rfind('/');
  std::string folder = slash == std::string::npos ? "." : path.substr(0, slash);
  // Without a slash in the path, slash + 1 wraps to 0, so "index" gives "./.index-XXXXXX". Staying
  // in the target's folder keeps the rename within one file system.
  std::string temporary = folder + "/." + path.substr(slash + 1) + "-XXXXXX";
  int out = -1;
  // mkostemp makes it 0600.
  if (!make_private_folder(folder) || (out = mkostemp(temporary.data(), O_CLOEXEC)) < 0) {
    *why = strerror(errno);
    return false;
  }
  bool ok = true;
  for (size_t done = 0; ok && done < text.size();) {
    ssize_t n = write(out, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) done += static_cast<size_t>(n);
  }
  ok = ok && fsync(out) == 0;
  if (!ok) *why = strerror(errno ? errno : EIO);
  if (close(out) != 0 && ok) {
    ok = false;
    *why = strerror(errno);
  }
  if (ok && rename(temporary.c_str(), path.c_str()) != 0) {
    ok = false;
    *why = strerror(errno);
  }
  if (!ok) unlink(temporary.c_str());
  return ok;
}
