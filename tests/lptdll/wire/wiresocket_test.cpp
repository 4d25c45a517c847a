// SPDX-FileCopyrightText: 2026 The 7segment developers
// SPDX-License-Identifier: MIT
//
// The board's socket: the folder it lives in, who may make it, its name.
#include "parporttree.h"
#include "scratchdir.h"
#include "wiresocket.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <tuple>
#include <unistd.h>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

TEST(Wire, SocketDirectoryMustBeOursAndPrivate)
{
    ScratchDir scratch;
    std::string why;
    const fs::path good = scratch.path() / "good";
    EXPECT_TRUE(vwire::makeSocketDirectory(good.string(), why)) << why;
    EXPECT_EQ(fs::status(good).permissions() & fs::perms::all, fs::perms::owner_all);

    const fs::path link = scratch.path() / "link";
    fs::create_directory_symlink(good, link);
    EXPECT_FALSE(vwire::directoryIsSafe(link.string(), why));
    EXPECT_NE(why.find("symbolic link"), std::string::npos) << why;

    const fs::path open = scratch.path() / "open";
    fs::create_directory(open);
    fs::permissions(open, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    EXPECT_FALSE(vwire::makeSocketDirectory(open.string(), why));
    EXPECT_NE(why.find("open to other users"), std::string::npos) << why;

    const fs::path file = scratch.path() / "file";
    ::close(::creat(file.c_str(), 0600));
    EXPECT_FALSE(vwire::directoryIsSafe(file.string(), why));

    // The folder on the way that cannot be made is the one said, with its cause.
    EXPECT_FALSE(vwire::makeSocketDirectory((file / "state" / "7segment").string(), why));
    EXPECT_EQ(why, "cannot create " + (file / "state").string() + ": Not a directory");
}

TEST(Wire, SocketNamesFollowThePort)
{
    EXPECT_EQ(vwire::socketPath("/run/user/1000/7segment", 0x378),
              "/run/user/1000/7segment/0x378.sock");
    EXPECT_EQ(vwire::socketPath("/d", 632), "/d/0x278.sock");
    // Upper-case hex, the one name every version's board and driver use.
    EXPECT_EQ(vwire::socketPath("/d", 0x3bc), "/d/0x3BC.sock");
    // A path fits sun_path with its terminating zero, or not at all.
    sockaddr_un address{};
    EXPECT_TRUE(vwire::fillSocketAddress(std::string(sizeof address.sun_path - 1, 'x'), address));
    EXPECT_EQ(address.sun_path[sizeof address.sun_path - 1], '\0');
    EXPECT_FALSE(vwire::fillSocketAddress(std::string(sizeof address.sun_path, 'x'), address));
}

// Sets the variables that place the socket for one scope, and puts back
// what was there.
class EnvGuard {
public:
    EnvGuard()
    {
        for (const char *name : Names)
            if (const char *value = std::getenv(name))
                m_saved.emplace_back(name, value);
    }
    ~EnvGuard()
    {
        for (const char *name : Names)
            ::unsetenv(name);
        for (const auto &[name, value] : m_saved)
            ::setenv(name.c_str(), value.c_str(), 1);
    }
    static void set(const char *name, const char *value)
    {
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    static constexpr const char *Names[] = {"XDG_RUNTIME_DIR", "XDG_STATE_HOME", "HOME"};

private:
    std::vector<std::pair<std::string, std::string>> m_saved;
};

// XDG_RUNTIME_DIR where it is a folder of this user's closed to others;
// else a folder under the user's own state, and why.
TEST(Wire, SocketDirectoryIsInAPlaceOnlyThisUserWrites)
{
    EnvGuard guard;
    ScratchDir scratch;
    const std::string home = scratch.path() / "home";
    const std::string state = scratch.path() / "state";
    const std::string shared = scratch.path() / "shared"; // as /tmp is: 1777
    fs::create_directory(shared);
    ::chmod(shared.c_str(), 01777);
    const std::string underSticky = shared + "/mine";
    const std::string open = scratch.path() / "open"; // anyone may write, not sticky
    fs::create_directory(open);
    ::chmod(open.c_str(), 0777);
    const std::string group = scratch.path() / "group"; // the user's group may write
    fs::create_directory(group);
    ::chmod(group.c_str(), 0770);
    // Another user's folder, where this test may give one away.
    const std::string others = scratch.path() / "others";
    fs::create_directory(others);
    ::chmod(others.c_str(), 0700);
    const bool givenAway = ::geteuid() == 0 && ::chown(others.c_str(), 65534, 65534) == 0;
    const std::string fromHome = home + "/.local/state/7segment";
    const struct {
        const char *runtime; // null: unset
        const char *state;
        std::string directory;
        std::string note;
    } cases[] = {
        {nullptr, nullptr, fromHome, ""},
        {"", nullptr, fromHome, ""},
        {nullptr, state.c_str(), state + "/7segment", ""},
        {"relative-state", "relative-state", fromHome,
         "XDG_RUNTIME_DIR=relative-state is not an absolute path; XDG_STATE_HOME=relative-state "
         "is not an absolute path; using " +
             fromHome + " instead"},
        // Outside text, shown harmless.
        {"\x1b]0;x\x07", nullptr, fromHome,
         "XDG_RUNTIME_DIR=?]0;x? is not an absolute path; using " + fromHome + " instead"},
        // The state folders are held to the same rule, the folders above them too:
        // open to all (no sticky bit), someone could swap a folder on the way.
        {nullptr, open.c_str(), fromHome,
         "XDG_STATE_HOME=" + open + " is in " + open +
             ", open to other users' writes (mode 777); "
             "using " +
             fromHome + " instead"},
        {nullptr, group.c_str(), fromHome,
         "XDG_STATE_HOME=" + group + " is in " + group +
             ", open to other users' writes (mode 770); using " + fromHome + " instead"},
        // Under a sticky folder, as /tmp is, no other user can swap ours.
        {nullptr, underSticky.c_str(), underSticky + "/7segment", ""},
        {scratch.path().c_str(), nullptr, scratch.path().string() + "/7segment", ""},
        {"/nonexistent/run", nullptr, fromHome,
         "XDG_RUNTIME_DIR=/nonexistent/run is no folder; using " + fromHome + " instead"},
        {shared.c_str(), nullptr, fromHome,
         "XDG_RUNTIME_DIR=" + shared + " is open to other users' writes (mode 777); using " +
             fromHome + " instead"},
        {group.c_str(), nullptr, fromHome,
         "XDG_RUNTIME_DIR=" + group + " is open to other users' writes (mode 770); using " +
             fromHome + " instead"},
        {others.c_str(), nullptr, fromHome,
         "XDG_RUNTIME_DIR=" + others + " is a folder of user nobody (uid 65534); using " +
             fromHome + " instead"},
    };
    for (const auto &c : cases) {
        if (c.runtime == others.c_str() && !givenAway)
            continue; // only root can give a folder to another user
        EnvGuard::set("XDG_RUNTIME_DIR", c.runtime);
        EnvGuard::set("XDG_STATE_HOME", c.state);
        EnvGuard::set("HOME", home.c_str());
        std::string note;
        EXPECT_EQ(vwire::socketDirectory(&note), c.directory) << (c.runtime ? c.runtime : "unset");
        EXPECT_EQ(note, c.note);
    }
    // The fallback's folders are made on the way, closed to others.
    std::string why;
    EnvGuard::set("XDG_RUNTIME_DIR", nullptr);
    EnvGuard::set("XDG_STATE_HOME", nullptr);
    ASSERT_TRUE(vwire::makeSocketDirectory(vwire::socketDirectory(), why)) << why;
    EXPECT_EQ(fs::status(home + "/.local").permissions() & fs::perms::all, fs::perms::owner_all);
}

// What another user can do to the place: nothing, where the user's home is
// closed to them; and a folder someone else made is named with its owner.
TEST(Wire, AnotherUserCannotTakeTheSocketDirectory)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root, to act as another user";
    EnvGuard guard;
    ScratchDir scratch;
    ::chmod(scratch.path().c_str(), 0755); // another user may look in, as in /home
    const std::string home = scratch.path() / "home";
    fs::create_directory(home);
    ::chmod(home.c_str(), 0755); // as a home usually is
    const std::string shared = scratch.path() / "shared";
    fs::create_directory(shared);
    ::chmod(shared.c_str(), 01777);
    EnvGuard::set("HOME", home.c_str());
    EnvGuard::set("XDG_STATE_HOME", nullptr);
    for (const char *runtime : {static_cast<const char *>(nullptr), shared.c_str()}) {
        EnvGuard::set("XDG_RUNTIME_DIR", runtime);
        const std::string directory = vwire::socketDirectory();
        // Another user, first, tries to make the folder where this user's
        // board will look for it.
        const pid_t child = ::fork();
        if (child == 0) {
            std::string why;
            const bool made = ::setgid(65534) == 0 && ::setuid(65534) == 0 &&
                              vwire::makeSocketDirectory(directory, why);
            ::_exit(made ? 1 : 0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_EQ(WEXITSTATUS(status), 0) << "another user made " << directory;
        std::string why;
        EXPECT_TRUE(vwire::makeSocketDirectory(directory, why)) << why;
    }
    const fs::path theirs = scratch.path() / "theirs";
    fs::create_directory(theirs);
    ::chmod(theirs.c_str(), 0700);
    ASSERT_EQ(::chown(theirs.c_str(), 65534, 65534), 0);
    std::string why;
    EXPECT_FALSE(vwire::makeSocketDirectory(theirs.string(), why));
    EXPECT_NE(why.find("belongs to user nobody (uid 65534)"), std::string::npos) << why;
    EXPECT_NE(why.find("XDG_RUNTIME_DIR"), std::string::npos) << why;
}

// The process that listens on a board's socket, from /proc/net/unix, whose
// lines any user can add to by binding a path with newlines in it: such lines
// never stop the finder, and never make it name a process it cannot be sure of.
TEST(Wire, TheBoardsProcessIsNamedOnlyWhereItIsCertain)
{
    const std::string socket = "/home/a b/.local/state/7segment/0x378.sock";
    const std::string header = "Num       RefCount Protocol Flags    Type St Inode Path\n";
    const auto line = [&](const std::string &flags, const std::string &inode,
                          const std::string &path) {
        return "0000000000000000: 00000002 00000000 " + flags + " 0005 01 " + inode + " " + path +
               "\n";
    };
    const std::string board = line("00010000", "4242", socket);
    // A socket of mallory's whose path goes on to say what it likes.
    const std::string forged = line("00010000", "777", "/tmp/x");
    const struct {
        const char *name;
        std::string table;
        std::string named;
        bool secondHolder = false;
    } cases[] = {
        {"the board alone", header + board, "7segment-board, process 10"},
        {"not listening", header + line("00000000", "4242", socket), ""},
        {"fields that are no numbers",
         header + forged + line("zzzzzzzz", "x", socket) + line("00010000", "-1", socket) +
             "0000: 1 2 00010000 4 5\n" + board,
         "7segment-board, process 10"},
        {"numbers too long for any field",
         header + line("000000000000000010000000", "99999999999999999999999", socket) + board,
         "7segment-board, process 10"},
        {"a second line naming the socket, of another process",
         header + forged.substr(0, forged.size() - 1) + "\n" + line("00010000", "777", socket) +
             board,
         ""},
        {"the path only begins with the socket's", header + line("00010000", "4242", socket + " x"),
         ""},
        // Two processes hold the socket (a fork): neither is named.
        {"the socket held by two processes", header + board, "", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ParportTree tree;
        const auto root = tree.processes();
        std::filesystem::create_directories(root / "net");
        std::ofstream(root / "net" / "unix") << c.table;
        for (const auto &[pid, comm, inode] :
             {std::tuple{10, "7segment-board", "4242"}, std::tuple{20, "mallory", "777"}}) {
            const auto dir = root / std::to_string(pid);
            std::filesystem::create_directories(dir / "fd");
            std::ofstream(dir / "comm") << comm << "\n";
            std::filesystem::create_symlink(std::string("socket:[") + inode + "]",
                                            dir / "fd" / "5");
        }
        if (c.secondHolder) {
            std::filesystem::create_directories(root / "30" / "fd");
            std::ofstream(root / "30" / "comm") << "7segment-board\n";
            std::filesystem::create_symlink("socket:[4242]", root / "30" / "fd" / "7");
        }
        EXPECT_EQ(vwire::listenerOf(root.string(), socket), c.named);
    }
}

} // namespace
