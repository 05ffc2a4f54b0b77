#include "platform/Volumes.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace fs = std::filesystem;

TEST(Volumes, MountInfoLines) {
    const std::string text =
        "22 1 0:21 / / rw,relatime shared:1 - ext4 /dev/root rw\n"
        "36 22 8:17 / /media/me/USB\\040Stick rw,nosuid shared:2 - vfat /dev/sdb1 rw\n"
        "37 22 8:18 /sub /mnt/back\\134slash\\011tab rw - ext4 /dev/sdb2 rw\n"
        "38 22 8:19 / /run/media/me/USB rw - exfat /dev/sdc1 rw\n"
        "short line\n"
        "\n"
        "39 22 8:20 / /mnt/USB rw - ext4 /dev/sdd1 rw";
    EXPECT_EQ(Volumes::parseMountInfo(text),
              (std::vector<fs::path>{"/", "/media/me/USB Stick", "/mnt/back\\slash\ttab", "/run/media/me/USB", "/mnt/USB"}));
    // The running system always lists its root.
    const auto mounts = Volumes::mountPoints();
    EXPECT_NE(std::find(mounts.begin(), mounts.end(), fs::path("/")), mounts.end());
}

TEST(Volumes, VolumeOfAFileIsTheLongestMountPrefix) {
    const std::vector<fs::path> mounts{"/", "/media/me/USB", "/media/me/USB Stick", "/media/me"};
    struct Case {
        const char* path;
        std::optional<fs::path> expected;
    };
    const Case cases[] = {
        {"/media/me/USB Stick/a.mp3", fs::path("/media/me/USB Stick")},
        {"/media/me/USB/Music/a.mp3", fs::path("/media/me/USB")},
        {"/media/me/USBX/a.mp3", fs::path("/media/me")},
        {"/home/me/a.mp3", fs::path("/")},
        {"relative/a.mp3", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(Volumes::volumeOf(c.path, mounts), c.expected) << c.path;
    EXPECT_EQ(Volumes::volumeOf("/a.mp3", {}), std::nullopt);
}

TEST(Volumes, FoldersOfAVolumeName) {
    const std::vector<fs::path> mounts{"/", "/media/me/USB", "/run/media/me/Data", "/mnt/USB", "/Volumes/USB"};
    EXPECT_EQ(Volumes::foldersNamed("USB", mounts), (std::vector<fs::path>{"/media/me/USB", "/mnt/USB", "/Volumes/USB"}));
    EXPECT_EQ(Volumes::foldersNamed("Other", mounts), (std::vector<fs::path>{"/Volumes/Other"}));
    for (const char* name : {"", ".", "..", "a/b"}) EXPECT_EQ(Volumes::foldersNamed(name, mounts), std::vector<fs::path>{}) << name;
}
