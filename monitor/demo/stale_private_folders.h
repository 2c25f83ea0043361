// Private folders that a host program left behind when it could not remove its own (kill -9,
// a crash, a signal another library handles): each program marks its folder with who made it,
// and the next program to start removes the marked folders of processes that no longer run.
// A folder is left alone unless all of this holds: it is a folder (not a link) of this user,
// beside the program's own, with a mark of this user that reads whole, made by a process that
// is gone: the machine has started again since, or, for a process of this process namespace,
// no process has its number or one that started at another time has it.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace demo {

// Who a process is, for as long as the machine runs: its number is reused, its number with its
// start time is not.
struct ProcessIdentity {
    std::string bootId;        // this start of the machine
    std::string pidNamespace;  // the namespace the number is counted in
    pid_t pid = 0;
    unsigned long long startTime = 0;  // in clock ticks since the machine started

    bool operator==(const ProcessIdentity&) const = default;
};

// The identity of the process of this process namespace with the number, while one has it;
// none when none has it or it cannot be read.
std::optional<ProcessIdentity> IdentityOf(pid_t pid);

// Marks the folder as a host program's private folder made by the process.
bool MarkPrivateFolder(const std::filesystem::path& folder, const ProcessIdentity& owner);
// The mark of a folder, when it has a whole one of this user.
std::optional<ProcessIdentity> MarkOf(const std::filesystem::path& folder);

// Removes the marked folders beside `own` whose processes no longer run; gives those it removed.
std::vector<std::filesystem::path> RemoveStalePrivateFolders(const std::filesystem::path& own);

}  // namespace demo
