#pragma once
// A save of both data files writes the new message-queue file and the new
// database beside the old ones, then renames the queue's and then the
// database's. A crash between the two renames leaves a queue file newer than
// the database: it may hold answers to server messages the database does not
// know, which the server, never acknowledged, sends again, and which would
// be answered a second time. The new database is complete beside its old
// file then; the start finishes that save before anything reads the files.

#include <string>

namespace application {

// Renames "<database>.tmp" over database when no "<messageQueue>.tmp" is
// there (the queue's rename had happened, or the save wrote the database
// alone) and it is a regular file that
// reads whole as a database; anything else there is left for the next save
// to remove. Only while the data folders' lock is held: the files must not be
// those of a save under way. Throws std::runtime_error
// "cannot save at \"<database>\": <reason>" when the rename or the folder's
// sync fails.
void finishInterruptedSave(const std::string& database, const std::string& messageQueue);

} // namespace application
