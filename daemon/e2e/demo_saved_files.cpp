/*
 * Prints the two files qrvd saved in the work folder, each as a hex dump with its printable bytes
 * alongside, after a paragraph describing their layout. A file that is absent is reported as not
 * written rather than dumped.
 */
#include "daemon/e2e/demo_saved_files.h"

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace daemon_e2e {

namespace {

// A hexadecimal dump with the printable bytes beside it, 16 bytes a line.
void showFile(std::ostream& out, const char* what, const std::optional<std::vector<uint8_t>>& bytes)
{
    if (!bytes) {
        out << what << ": not written\n";
        return;
    }
    out << what << ", " << bytes->size() << " bytes:\n";
    for (size_t line = 0; line < bytes->size(); line += 16) {
        std::string hex;
        std::string text;
        // Every line has 16 cells. Past the file's end a cell stays three spaces, so the text
        // column of a short last line still lines up.
        for (size_t i = line; i < line + 16; ++i) {
            char cell[4] = "   ";
            if (i < bytes->size()) {
                const uint8_t byte = (*bytes)[i];
                // "%02x " needs three characters plus the terminating null, which exactly fills
                // the four-byte cell.
                std::snprintf(cell, sizeof cell, "%02x ", byte);
                text += byte >= 0x20 && byte < 0x7f ? static_cast<char>(byte) : '.';
            }
            hex += cell;
        }
        char offset[24];
        // The line's offset in hex with at least four digits; the third line, for example, shows
        // 0020.
        std::snprintf(offset, sizeof offset, "  %04zx  ", line);
        out << offset << hex << " " << text << "\n";
    }
}

} // namespace

void showSavedFiles(std::ostream& out, const daemon_harness::WorkFolder& folder)
{
    out << "Each file begins with its file id, \"QRVDB-1\" or \"QRVMQ-1\" and the byte 04; numbers follow least\n"
           "significant byte first, each text as its length in 4 bytes and its bytes. The database holds\n"
           "the data model: the references received, the device and SIM identifiers, the settings, the\n"
           "order and the text message (their texts in the right-hand column), a 2-byte version before\n"
           "each record type's first use. The message queue holds the count of messages that still wait\n"
           "for the server's acknowledgement, and those messages: none once the server has acknowledged all.\n";
    showFile(out, "database file", folder.databaseBytes());
    showFile(out, "message-queue file", folder.messageQueueBytes());
}

} // namespace daemon_e2e
