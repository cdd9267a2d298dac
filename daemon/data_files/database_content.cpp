/*
 * Collects the bytes of the model's save by handing saveFile an archive that appends every write
 * to a vector, so the content can be compared without touching the file.
 */
#include "daemon/data_files/database_content.h"

#include "runtime/archive.h"

namespace application {

namespace {

class ContentArchive : public szn::AOutputArchive {
public:
    explicit ContentArchive(std::vector<uint8_t>& content) : content_(content) {}

    void write(const void* data, unsigned size) override
    {
        const uint8_t* bytes = static_cast<const uint8_t*>(data);
        content_.insert(content_.end(), bytes, bytes + size);
    }

private:
    std::vector<uint8_t>& content_;
};

} // namespace

std::vector<uint8_t> databaseContent(const Model& model)
{
    std::vector<uint8_t> content;
    ContentArchive archive(content);
    model.saveFile(archive);
    return content;
}

} // namespace application
