// Writes the seed corpus of the database-file target into
// <folder>/model_file/: a cleared model and one with a value in each kind of
// stored member.
//
//     fuzz_write_model_seeds <folder>

#include "fuzz/seed_folder.h"
#include "model/model.h"
#include "runtime/address.h"

#include <cstdio>
#include <exception>
#include <string>

namespace {

// A model with a value in each kind of stored member, as the file tests fill
// it.
void populate(application::Model& model)
{
    model.outgoingMessageNumber = 0x1234;
    model.receivedMessageNumbers.pushBack(7);
    model.receivedMessageNumbers.pushBack(0x01020304);
    model.deviceId = "dev1";
    model.activated = true;
    model.simId = "8949";
    model.lup = 0x0102;
    model.serverAddresses = {io::Address::parse("192.0.2.10:4000"), io::Address::parse("198.51.100.7:80")};
    model.preferredOperators = "26201";
    model.cyclicUpdateIntervalHome = 60;
    model.lastValidFix.valid = true;
    model.lastValidFix.time = 0x65000000;
    model.lastValidFix.position.set(52000000, 13000000);
    model.standstillReporting.enabled = true;
    model.tripReporting.tripMode = 1;
    model.logbookEnabled = true;

    application::Order order(17);
    order.text = "Go";
    order.number = "A-1";
    order.telephoneBook.push_back(application::TelephoneBookEntry("0301", "Desk"));
    model.orders.insert(order);
    application::TextMessage text(3);
    text.text = "hello";
    text.read = true;
    model.textMessages.insert(text);
    model.statuses.insert(application::Status(4, "Fuel"));
    model.orderStatuses.insert(application::Status(2, "Arrived"));
}

void writeDatabaseFiles(const fuzzing::SeedFolder& seeds)
{
    application::Model cleared;
    cleared.save(seeds.file("cleared"), false);
    application::Model populated;
    populate(populated);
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
