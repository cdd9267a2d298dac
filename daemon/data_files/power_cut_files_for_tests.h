#pragma once
// For tests only: the data files' calls on files in memory, with what a
// crash may leave of them. A kill keeps everything done. A power cut keeps
// a file's data as of its last fsync, or, where it was written since, the
// new data, none of it or half of it; and of each folder's names, those of
// its last sync and then, per name, some of the creations, renames and
// removals made since, in their order (a rename is kept for both its names
// or for neither). Nothing else is assumed of the order: a file system that
// does not keep metadata in order may keep a later name and lose an earlier
// one.

#include "daemon/data_files/file_system.h"
#include "runtime/exceptions.h"
#include "runtime/memory_data_channel.h"
#include "runtime/replace_file.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace power_cut {

// What the files hold: path to bytes.
using Disk = std::map<std::string, std::vector<uint8_t>>;

class Files : public application::FileSystem {
public:
    // The files of disk, all on the storage.
    explicit Files(const Disk& disk = {})
    {
        for (const auto& [path, bytes] : disk) {
            const size_t inode = newInode(bytes);
            inodes_[inode].stored = bytes;
            Folder& folder = folders_[io::folderOf(path)];
            folder.live[path] = inode;
            folder.stored[path] = inode;
        }
    }

    // Runs after every step a crash may follow.
    std::function<void()> afterStep;
    // The calls to fail with EIO, counted from 1 per kind since failNext
    // was last set: "writeNew", "syncFile", "overwriteFirstByte", "rename",
    // "remove", "syncFolder".
    void failNext(std::multimap<std::string, unsigned> calls)
    {
        failing_ = std::move(calls);
        counts_.clear();
    }
    // The kinds of the calls made, in order.
    std::vector<std::string> calls;

    void writeNew(const std::string& path, const Writer& write) override
    {
        call("writeNew");
        if (live(path))
            throwOSError(EEXIST);
        const size_t inode = newInode({});
        link(path, inode);
        io::MemoryDataChannel channel;
        write(channel);
        inodes_[inode].data = channel.bytes;
        step();
    }

    void syncFile(const std::string& path) override
    {
        call("syncFile");
        const std::optional<size_t> inode = live(path);
        if (!inode)
            throwOSError(ENOENT);
        inodes_[*inode].stored = inodes_[*inode].data;
        step();
    }

    void overwriteFirstByte(const std::string& path, uint8_t byte) override
    {
        call("overwriteFirstByte");
        const std::optional<size_t> inode = live(path);
        if (!inode)
            throwOSError(ENOENT);
        Inode& file = inodes_[*inode];
        if (file.data.empty())
            throwOSError(EIO);
        file.data[0] = byte;
        step();
        file.stored = file.data;
        step();
    }

    void rename(const std::string& from, const std::string& to) override
    {
        call("rename");
        const std::optional<size_t> inode = live(from);
        if (!inode)
            throwOSError(ENOENT);
        Folder& folder = folders_[io::folderOf(from)];
        folder.live.erase(from);
        folder.live[to] = *inode;
        folder.pending.push_back({{from, std::nullopt}, {to, *inode}});
        step();
    }

    bool remove(const std::string& path) override
    {
        call("remove");
        if (!live(path))
            return false;
        Folder& folder = folders_[io::folderOf(path)];
        folder.live.erase(path);
        folder.pending.push_back({{path, std::nullopt}});
        step();
        return true;
    }

    void syncFolder(const std::string& name) override
    {
        call("syncFolder");
        Folder& folder = folders_[name];
        folder.stored = folder.live;
        folder.pending.clear();
        step();
    }

    bool exists(const std::string& path) override { return live(path).has_value(); }

    std::optional<std::vector<uint8_t>> read(const std::string& path) override
    {
        const std::optional<size_t> inode = live(path);
        if (!inode)
            return std::nullopt;
        return inodes_.at(*inode).data;
    }

    // What the files hold now: what a kill leaves.
    Disk now() const
    {
        Disk disk;
        for (const auto& entry : folders_)
            for (const auto& [path, inode] : entry.second.live)
                disk[path] = inodes_.at(inode).data;
        return disk;
    }

    // Every state a power cut may leave now.
    std::vector<Disk> powerCutStates() const
    {
        std::vector<std::map<std::string, size_t>> names{{}};
        for (const auto& entry : folders_) {
            std::vector<std::map<std::string, size_t>> more;
            for (const std::map<std::string, size_t>& kept : keptNames(entry.second))
                for (const std::map<std::string, size_t>& before : names) {
                    std::map<std::string, size_t> both = before;
                    both.insert(kept.begin(), kept.end());
                    more.push_back(std::move(both));
                }
            names = std::move(more);
        }
        std::vector<Disk> states;
        for (const std::map<std::string, size_t>& kept : names)
            addContents(kept, kept.begin(), Disk(), states);
        return states;
    }

private:
    struct Inode {
        std::vector<uint8_t> data;   // as written
        std::vector<uint8_t> stored; // as of the last sync of its data
    };
    // One name's change: the inode it names from then on, or none.
    using Change = std::pair<std::string, std::optional<size_t>>;
    struct Folder {
        std::map<std::string, size_t> live;
        std::map<std::string, size_t> stored;
        std::vector<std::vector<Change>> pending; // per call, since the last sync
    };

    void call(const std::string& kind)
    {
        calls.push_back(kind);
        const unsigned count = ++counts_[kind];
        const auto range = failing_.equal_range(kind);
        for (auto it = range.first; it != range.second; ++it)
            if (it->second == count)
                throwOSError(EIO);
    }

    void step()
    {
        if (afterStep)
            afterStep();
    }

    size_t newInode(const std::vector<uint8_t>& data)
    {
        inodes_.push_back({data, {}});
        return inodes_.size() - 1;
    }

    void link(const std::string& path, size_t inode)
    {
        Folder& folder = folders_[io::folderOf(path)];
        folder.live[path] = inode;
        folder.pending.push_back({{path, inode}});
    }

    std::optional<size_t> live(const std::string& path) const
    {
        const auto folder = folders_.find(io::folderOf(path));
        if (folder == folders_.end())
            return std::nullopt;
        const auto name = folder->second.live.find(path);
        if (name == folder->second.live.end())
            return std::nullopt;
        return name->second;
    }

    // The names a power cut may leave of the folder: every subset of the
    // calls since its sync that keeps, per name, the first calls on it.
    static std::vector<std::map<std::string, size_t>> keptNames(const Folder& folder)
    {
        const size_t calls = folder.pending.size();
        std::vector<std::map<std::string, size_t>> states;
        std::set<std::map<std::string, size_t>> seen;
        for (uint64_t subset = 0; subset < (uint64_t{1} << calls); ++subset) {
            std::set<std::string> stopped; // a name whose change was lost
            bool prefix = true;
            for (size_t i = 0; i < calls && prefix; ++i) {
                const bool kept = (subset >> i & 1u) != 0;
                for (const Change& change : folder.pending[i]) {
                    if (kept && stopped.count(change.first))
                        prefix = false;
                    if (!kept)
                        stopped.insert(change.first);
                }
            }
            if (!prefix)
                continue;
            std::map<std::string, size_t> names = folder.stored;
            for (size_t i = 0; i < calls; ++i)
                if ((subset >> i & 1u) != 0)
                    for (const Change& change : folder.pending[i]) {
                        if (change.second)
                            names[change.first] = *change.second;
                        else
                            names.erase(change.first);
                    }
            if (seen.insert(names).second)
                states.push_back(names);
        }
        return states;
    }

    // Each file's data as a power cut may leave it: synced, or, when written
    // since, the new data, none of it, or its first half.
    void addContents(const std::map<std::string, size_t>& names, std::map<std::string, size_t>::const_iterator next,
                     Disk disk, std::vector<Disk>& states) const
    {
        if (next == names.end()) {
            states.push_back(std::move(disk));
            return;
        }
        const Inode& inode = inodes_.at(next->second);
        std::vector<std::vector<uint8_t>> contents{inode.stored};
        if (inode.data != inode.stored) {
            contents.push_back(inode.data);
            if (inode.stored.empty() && inode.data.size() > 1)
                contents.emplace_back(inode.data.begin(), inode.data.begin() + inode.data.size() / 2);
        }
        for (const std::vector<uint8_t>& content : contents) {
            Disk more = disk;
            more[next->first] = content;
            addContents(names, std::next(next), std::move(more), states);
        }
    }

    std::vector<Inode> inodes_;
    std::map<std::string, Folder> folders_;
    std::multimap<std::string, unsigned> failing_;
    std::map<std::string, unsigned> counts_;
};

} // namespace power_cut
