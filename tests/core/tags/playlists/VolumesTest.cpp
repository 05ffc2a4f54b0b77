/*
 * Checks how Volumes reads the system's mount table and uses it to place files on drives. Parsing
 * gives a list of mount points, and that list is the input for the other steps: finding the volume
 * of a file, finding the folders a drive name may stand for, and turning a "/Volumes/NAME/…" path
 * into one on this system. Most tests pass in a list of their own, so they do not depend on what
 * is mounted while they run.
 */
#include "platform/Volumes.h"

#include "fixtures/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

namespace fs = std::filesystem;

TEST(Volumes, MountInfoLines) {
    // The mount point is the fifth field, so the third line gives /mnt/back… and not /sub. Special
    // characters are written as octal escapes: \040 is a space, \134 a backslash and \011 a tab.
    // Lines with too few fields are skipped, and the last line counts without a newline.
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
    // /media/me comes last although it is shorter than the two before it, so the result must
    // depend on length and not on position in the list.
    const std::vector<fs::path> mounts{"/", "/media/me/USB", "/media/me/USB Stick", "/media/me"};
    struct Case {
        const char* path;
        std::optional<fs::path> expected;
    };
    // Prefixes match whole path components: "/media/me/USBX" starts with the letters of
    // "/media/me/USB" but belongs to /media/me. A relative path has no volume, not even "/".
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
    // A mount matches by its last component and keeps its place in the list. /Volumes/USB is both
    // mounted and the default guess, yet appears once.
    EXPECT_EQ(Volumes::foldersNamed("USB", mounts), (std::vector<fs::path>{"/media/me/USB", "/mnt/USB", "/Volumes/USB"}));
    // With no mount of that name, the folder under /Volumes is still offered as a candidate.
    EXPECT_EQ(Volumes::foldersNamed("Other", mounts), (std::vector<fs::path>{"/Volumes/Other"}));
    // A name has to be a single real path component; otherwise the joined path could point
    // somewhere other than a drive's folder.
    for (const char* name : {"", ".", "..", "a/b"}) EXPECT_EQ(Volumes::foldersNamed(name, mounts), std::vector<fs::path>{}) << name;
}

TEST(Volumes, PathsOnAnotherSystemsDrive) {
    // A drive called DJUSB mounted here at <temp>/media/me/DJUSB (a mount table given in place
    // of the system's).
    Fixtures::TempDir dir;
    const fs::path drive = dir.path() / "media/me/DJUSB";
    fs::create_directories(drive / "Music");
    // The unnamed stream is closed at the end of the statement, so the file is on disk before the
    // lookup checks for it.
    std::ofstream(drive / "Music/a.mp3") << "";
    std::ofstream(dir.path() / "here.mp3") << "";
    Volumes::Lookup lookup({"/", drive});
    struct Case {
        std::string path;
        std::string expected;
    };
    // A path is replaced only when the file or folder exists on the mounted drive, and a trailing
    // slash is carried over. The row with the double slash has an empty drive name, and
    // "/VolumesX" shares just the first letters, so both stay unchanged.
    const Case cases[] = {
        {"/Volumes/DJUSB/Music/a.mp3", (drive / "Music/a.mp3").string()},
        {"/Volumes/DJUSB/Music/", (drive / "Music/").string()},
        {"/Volumes/DJUSB/Music/missing.mp3", "/Volumes/DJUSB/Music/missing.mp3"},  // nowhere: as written
        {"/Volumes/Other/Music/a.mp3", "/Volumes/Other/Music/a.mp3"},              // no drive of that name
        {"/Volumes/DJUSB", "/Volumes/DJUSB"},                                      // the drive itself
        {"/VolumesX/DJUSB/Music/a.mp3", "/VolumesX/DJUSB/Music/a.mp3"},
        {"/Volumes//Music/a.mp3", "/Volumes//Music/a.mp3"},
        {(dir.path() / "here.mp3").string(), (dir.path() / "here.mp3").string()},
    };
    // One lookup serves all rows, so an answer for one path must not affect a later one on the
    // same drive.
    for (const Case& c : cases) EXPECT_EQ(lookup.located(c.path), c.expected) << c.path;
}
