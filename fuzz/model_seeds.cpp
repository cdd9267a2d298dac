// Writes the seed corpus of the database-file target into
// <folder>/model_file/: a cleared model and one with a value in each kind of
// stored member.
//
//     fuzz_write_model_seeds <folder>

#include "fuzz/seed_folder.h"
#include "model/model.h"
#include "model/populated_model.h"

#include <cstdio>
#include <exception>
#include <string>

namespace {

void writeDatabaseFiles(const fuzzing::SeedFolder& seeds)
{
    application::Model cleared;
    cleared.save(seeds.file("cleared"), false);
    application::Model populated;
    testing_model::populate(populated);
    populated.save(seeds.file("populated"), false);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    try {
        writeDatabaseFiles(fuzzing::SeedFolder(argv[1], "model_file"));
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "%s\n", failure.what());
        return 1;
    }
    return 0;
}
