// The model's archive form and the database file.

#include "model/model.h"
#include "runtime/archive.h"
#include "runtime/buffered_data_channel.h"
#include "runtime/file_channel.h"
#include "runtime/replace_file.h"

#include <fcntl.h>

#include <utility>

namespace application {

namespace {

// writeFileId and readFileId frame this id ahead of every member; the expected files store it as
// its seven characters and one further byte. Changing it makes every existing database file fail
// with "invalid file id".
const char* const fileId = "QRVDB-1";
// Bytes that load(path) reads the file through at a time.
constexpr uint32_t readBufferSize = 8192;

using MessageNumbersSerializer =
    szn::ContainerSerializer<ring_buffer<uint32_t>, szn::DefaultSerializer<unsigned int>>;
using AddressesSerializer = szn::ContainerSerializer<std::vector<io::Address>, szn::AddressSerializer>;

// The member takes the stored text only once it was read whole: a file that
// ends inside it must not leave half an identity behind.
void loadWhole(szn::AInputArchive& archive, std::string& member)
{
    std::string text;
    archive.load(text);
    member = std::move(text);
}

} // namespace

// The write order is the file format: load reads the same members in the same order, with nothing
// between them to find a member by. A change here must be made in load as well, and the device
// identifier shows how a member added later is skipped for older versions.
void Model::save(szn::AOutputArchive& archive) const
{
    archive.writeUInt32(outgoingMessageNumber);
    archive.saveWith<MessageNumbersSerializer>(receivedMessageNumbers);
    archive.save(deviceId);
    archive.writeBool(activated);
    archive.save(simId);
    archive.writeUInt32(lup);
    archive.saveWith<AddressesSerializer>(serverAddresses);
    archive.save(preferredOperators);
    archive.writeUInt32(cyclicUpdateIntervalHome);
    archive.writeUInt32(cyclicUpdateIntervalOther);
    archive.save(lastValidFix);
    archive.save(lastDockedFix);
    archive.save(lastPoweredFix);
    archive.save(lastDockedPoweredFix);
    archive.save(odometerEstimation);
    archive.save(standstillReporting);
    archive.save(overspeedReporting);
    archive.save(tripReporting);
    archive.writeBool(logbookEnabled);
    archive.writeBool(tripMode2Allowed);
    archive.writeBool(privacyModeEnabled);
    archive.save(powerReporting);
    archive.save(generator);
    archive.save(orders);
    archive.save(orderStatuses);
    archive.save(textMessages);
    archive.save(statuses);
    archive.save(etaReporting);
    archive.save(timeKeeping);
    archive.writeBool(workingTimeEnabled);
    archive.writeBool(askDriverId);
    archive.writeBool(tripModeFollowsWorkingTime);
}

// Each member is assigned as soon as its part has been read. When the archive throws, the members
// before that point hold the file's values and the later ones keep theirs. Strings go through
// loadWhole, so a string cut short leaves the member's previous text.
void Model::load(szn::AInputArchive& archive)
{
    outgoingMessageNumber = archive.readUInt32();
    archive.loadWith<MessageNumbersSerializer>(receivedMessageNumbers);
    // Files from before the identifier was stored go straight on.
    if (archive.storedVersion<Model>() > 1)
        loadWhole(archive, deviceId);
    activated = archive.readBool();
    loadWhole(archive, simId);
    lup = archive.readUInt32();
    archive.loadWith<AddressesSerializer>(serverAddresses);
    loadWhole(archive, preferredOperators);
    cyclicUpdateIntervalHome = archive.readUInt32();
    cyclicUpdateIntervalOther = archive.readUInt32();
    archive.load(lastValidFix);
    archive.load(lastDockedFix);
    archive.load(lastPoweredFix);
    archive.load(lastDockedPoweredFix);
    archive.load(odometerEstimation);
    archive.load(standstillReporting);
    archive.load(overspeedReporting);
    archive.load(tripReporting);
    // In the file these three flags sit between the trip and the power reporting, not in the order
    // the header declares them, so they must be read exactly where save wrote them.
    logbookEnabled = archive.readBool();
    tripMode2Allowed = archive.readBool();
    privacyModeEnabled = archive.readBool();
    archive.load(powerReporting);
    archive.load(generator);
    archive.load(orders);
    archive.load(orderStatuses);
    archive.load(textMessages);
    archive.load(statuses);
    archive.load(etaReporting);
    archive.load(timeKeeping);
    workingTimeEnabled = archive.readBool();
    askDriverId = archive.readBool();
    tripModeFollowsWorkingTime = archive.readBool();
}

void Model::load(const std::string& path)
{
    // A FIFO or a device at the path is no file to read: it fails like a
    // damaged one instead of holding the daemon at start.
    io::FileChannel file;
    file.openRegular(path, O_RDONLY | O_NOCTTY, 0);
    // buffered reads through file by reference; both are locals, so file outlives every read the
    // load makes.
    io::BufferedDataChannel buffered(file, 0, readBufferSize);
    load(buffered);
}

void Model::load(io::IDataChannel& file)
{
    szn::DataChannelInputArchive archive(file);
    // The id is checked before any member is assigned, so a missing file or another file leaves
    // the whole model as it was.
    szn::readFileId(archive, fileId);
    archive.load(*this);
}

void Model::saveFile(szn::AOutputArchive& archive) const
{
    szn::writeFileId(archive, fileId);
    archive.save(*this);
}

void Model::save(const std::string& path, bool sync) const
{
    // replaceFile hands the lambda a channel to the new file. If saveFile throws, the exception
    // leaves the lambda and the previous file stays as it was. The lambda runs within this call,
    // so capturing this is enough.
    io::replaceFile(path, sync, [this](io::IDataChannel& channel) {
        szn::DataChannelOutputArchive archive(channel);
        saveFile(archive);
    });
}

} // namespace application
