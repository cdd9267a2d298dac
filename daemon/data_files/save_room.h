#pragma once
// Whether the file systems of the data files have room for a save. A save
// (data_files.h) writes the new copies of both files before it renames
// either: each data
// file that is not there yet takes a new inode and a block, and the
// temporary copy of each file takes one more inode and as many blocks as the
// file, while the old files stay until the renames. A trial of each file
// alone shows none of that: a file system with one free inode passes it, and
// the second file then never reaches the disk.

#include <string>
#include <vector>

namespace application {

// Throws std::runtime_error "cannot save at \"<path>\": No space left on
// device" with the first of paths on a file system whose free inodes or
// blocks (those an unprivileged process may take) are fewer than its data
// files' saves need, counting each file at its present size. A file system
// that reports no inode count passes on inodes. Checked after the
// temporary files are gone.
void checkRoomForSaves(const std::vector<std::string>& paths);

} // namespace application
