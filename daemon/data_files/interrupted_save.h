#pragma once
// What the start does with the new files a save left beside the data files
// (the steps and what each crash leaves: data_files.h). A new file is
// whole only once both new files of its save, with the true first byte,
// are on the storage; a whole one whose partner is gone shows that the
// partner's rename happened, or that its save wrote it alone.

namespace application {

// What is at a data file's "<path>.tmp".
enum class NewFile {
    None,    // nothing
    Partial, // anything that does not read whole: a save cut before it
             // was ready, a file marked unfinished, or no regular file
    Whole,   // a regular file that reads whole as its data file
};

struct AtStart {
    // Rename the file over its data file, then sync the folder.
    bool finishQueue = false;
    bool finishDatabase = false;
    // Mark the whole file unfinished before the new files are removed, so
    // that no state of the removals shows one whole file alone.
    bool markQueueUnfinished = false;
    bool markDatabaseUnfinished = false;
};

// Finishes a save only when one whole file is there and its partner is
// gone; every other whole file is marked unfinished, as its save never
// reached its renames.
AtStart atStart(NewFile queue, NewFile database);

} // namespace application
