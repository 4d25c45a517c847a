// SPDX-FileCopyrightText: 2026 The 7segment developers
// SPDX-License-Identifier: MIT

#include "parporttree.h"
#include "ppdev.h"
#include "scratchdir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <grp.h>
#include <map>
#include <optional>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

using Tree = ParportTree;

struct DeviceCase {
    const char *name;
    const char *target; // what /dev/parport0 is: a symlink to this, or missing when null
    bool listed;        // whether procfs lists a port at 888
    const char *message;
};

void PrintTo(const DeviceCase &c, std::ostream *os)
{
    *os << c.name;
}

class UnreachablePort : public ::testing::TestWithParam<DeviceCase> {};

// Each way of failing is told once, clearly, and the port then acts as nothing attached.
TEST_P(UnreachablePort, IsToldOnceAndActsAsNothingAttached)
{
    const DeviceCase &c = GetParam();
    Tree tree;
    if (c.listed)
        tree.addParport("parport0", "888\t1912\n");
    if (c.target)
        fs::create_symlink(c.target, tree.dev() / "parport0");

    std::vector<std::string> lines;
    lpt::Reporter reporter([&](const std::string &line) { lines.push_back(line); });
    lpt::PpdevPort port(888, tree.paths(), reporter);

    for (int i = 0; i < 5; ++i) {
        port.write(lpt::DataRegister, static_cast<uint8_t>(0x10 + i));
        port.write(lpt::ControlRegister, 0x0B);
    }
    EXPECT_FALSE(port.reached());
    EXPECT_EQ(port.read(lpt::DataRegister), 0x14);
    EXPECT_EQ(port.read(lpt::ControlRegister), 0x0B);

    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("0x378"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find(c.message), std::string::npos) << lines[0];
    if (c.listed) {
        EXPECT_NE(lines[0].find((tree.dev() / "parport0").string()), std::string::npos) << lines[0];
    }
}

INSTANTIATE_TEST_SUITE_P(
    Devices, UnreachablePort,
    ::testing::Values(DeviceCase{"NotAParport", "/dev/null", true, "not a parallel port device"},
                      DeviceCase{"Directory", "/", true, "is a directory"},
                      DeviceCase{"MissingDevice", nullptr, true, "modprobe ppdev"},
                      DeviceCase{"NoSuchPort", nullptr, false, "no parallel port at 0x378"}),
    [](const auto &info) { return std::string(info.param.name); });

// What an unprivileged user is told for a node of this group and mode. Root is
// never denied, so as root the port is opened by a child that has dropped to
// nobody; the line comes back through a pipe. Empty optional: no such drop.
std::optional<std::vector<std::string>> deniedLines(gid_t group, fs::perms mode)
{
    Tree tree;
    tree.addParport("parport0", "888\t0\n");
    std::ofstream(tree.dev() / "parport0") << "";
    if (::geteuid() == 0 && ::chown((tree.dev() / "parport0").c_str(), 0, group) != 0)
        return std::nullopt;
    fs::permissions(tree.dev() / "parport0", mode);
    // The scratch tree must be readable by the unprivileged user.
    fs::permissions(tree.proc().parent_path(), fs::perms::owner_all | fs::perms::group_read |
                                                   fs::perms::group_exec | fs::perms::others_read |
                                                   fs::perms::others_exec);
    const auto attempt = [&] {
        std::vector<std::string> lines;
        lpt::Reporter reporter([&](const std::string &line) { lines.push_back(line); });
        lpt::PpdevPort port(888, tree.paths(), reporter);
        port.write(lpt::DataRegister, 1);
        port.write(lpt::DataRegister, 2);
        return lines;
    };
    if (::geteuid() != 0)
        return attempt();
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return std::nullopt;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeFds[0]);
        if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(3);
        std::string text;
        for (const std::string &line : attempt())
            text += line + "\n";
        (void)!::write(pipeFds[1], text.data(), text.size());
        ::_exit(0);
    }
    ::close(pipeFds[1]);
    std::string text;
    char buffer[512];
    ssize_t n;
    while ((n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0)
        text.append(buffer, std::size_t(n));
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Joining the node's group helps only where the group may read and write it;
// otherwise (devtmpfs's root:root 0600) the advice is Debian's udev rule.
TEST(UnreachablePort, PermissionDeniedSaysWhatCanHelp)
{
    const std::string udev =
        "; give the parallel ports to the group lp with a udev rule (echo 'SUBSYSTEM==\"ppdev\", "
        "GROUP=\"lp\", MODE=\"0660\"' | sudo tee /etc/udev/rules.d/60-parport.rules; sudo "
        "udevadm trigger), then join the group lp (sudo adduser $USER lp) and log in again";
    const group *lp = ::getgrgid(7);
    const std::string lpName = lp ? lp->gr_name : "7";
    const auto rw = fs::perms::owner_read | fs::perms::owner_write;
    const auto grw = rw | fs::perms::group_read | fs::perms::group_write;
    const struct {
        gid_t group;
        fs::perms mode;
        std::string says;
        bool asRootOnly; // needs a group of its own on the node
    } cases[] = {
        {7, grw,
         "permission denied; join the group '" + lpName + "' (sudo adduser $USER " + lpName +
             ") and log in again",
         true},
        {0, grw,
         "permission denied, and joining its group would not help (group root, mode 0660)" + udev,
         true},
        {7, rw,
         "permission denied, and joining its group would not help (group " + lpName +
             ", mode 0600)" + udev,
         true},
        // The group may read, not write: joining it would not help either.
        {7, rw | fs::perms::group_read,
         "permission denied, and joining its group would not help (group " + lpName +
             ", mode 0640)" + udev,
         true},
        {0, fs::perms::none, "mode 0000)" + udev, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.says);
        if (c.asRootOnly && ::geteuid() != 0)
            continue;
        const auto lines = deniedLines(c.group, c.mode);
        if (!lines)
            GTEST_SKIP() << "this machine lets no process drop to an unprivileged user";
        ASSERT_EQ(lines->size(), 1u);
        EXPECT_NE((*lines)[0].find(c.says + "; until then"), std::string::npos) << (*lines)[0];
    }
}

} // namespace
