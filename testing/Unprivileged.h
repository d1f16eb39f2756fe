#pragma once
// File and folder permissions do not bind root, and test machines often run as root. A test that
// shows what the program does with a folder it may not write runs that stretch as an unprivileged
// user instead: hand the files over, then hold an UnprivilegedScope while the program works.
//
//   ASSERT_TRUE(handOverToUnprivileged(dir.path()));
//   ASSERT_EQ(::chmod(locked.c_str(), 0555), 0);
//   {
//       UnprivilegedScope user;
//       ASSERT_TRUE(user.ok()) << user.error();
//       ... // the folder is read-only here, for root too
//   }
//
// Without root both do nothing: the permissions already bind. The scope changes the effective user
// and group of the whole process (every thread), so nothing else may run beside it.
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/types.h>
#include <unistd.h>

namespace morvane_testing {

// The user and group "nobody".
constexpr uid_t kUnprivilegedUser = 65534;
constexpr gid_t kUnprivilegedGroup = 65534;

} // namespace morvane_testing

// When running as root, gives `path` and everything below it to the unprivileged user, so that a
// stretch in an UnprivilegedScope can use what the test prepared (the folder's owner bits then
// decide). True when done or not needed.
inline bool handOverToUnprivileged(const std::string& path) {
    if (::geteuid() != 0) return true;
    auto give = [](const std::string& p) {
        return ::lchown(p.c_str(), morvane_testing::kUnprivilegedUser, morvane_testing::kUnprivilegedGroup) ==
               0;
    };
    if (!give(path)) return false;
    std::error_code ec;
    if (!std::filesystem::is_directory(path, ec)) return true;
    for (auto it = std::filesystem::recursive_directory_iterator(path, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
        if (!give(it->path().string())) return false;
    return !ec;
}

// Runs as the unprivileged user while it lives, when the process runs as root.
class UnprivilegedScope {
public:
    UnprivilegedScope() {
        if (::geteuid() != 0) return;
        if (::setegid(morvane_testing::kUnprivilegedGroup) != 0) {
            error_ = std::string("setegid: ") + std::strerror(errno);
            return;
        }
        if (::seteuid(morvane_testing::kUnprivilegedUser) != 0) {
            error_ = std::string("seteuid: ") + std::strerror(errno);
            ::setegid(0);
            return;
        }
        dropped_ = true;
    }
    ~UnprivilegedScope() {
        if (!dropped_) return;
        if (::seteuid(0) == 0) ::setegid(0);
    }
    UnprivilegedScope(const UnprivilegedScope&) = delete;
    UnprivilegedScope& operator=(const UnprivilegedScope&) = delete;

    // False when root could not become the unprivileged user; error() says why.
    bool ok() const { return error_.empty(); }
    const std::string& error() const { return error_; }

private:
    bool dropped_ = false;
    std::string error_;
};
