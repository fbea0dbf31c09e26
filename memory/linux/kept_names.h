#pragma once
// The names of the processes that a walk of /proc passes, read through the
// descriptors of their <pid>/comm kept open from one walk to the next.
//
// Opening <pid>/comm costs a path lookup and a new open file: with its read and
// close, 6 to 9 µs a name. A pread on a descriptor kept from the last walk
// costs about 1 µs (docs/performance.md). That read gives the name the process
// has at that moment (a rename or an exec shows at once), and it fails once the
// process has ended, even when its identifier has gone to another process
// since; that one's name is then read afresh. So every name a walk sees is the
// one a fresh open would show at that moment, and every walk still lists the
// directory anew. This holds for the kernel's own list (procfs, unless mounted
// with hidepid=1): in any other folder every name is read afresh.
//
// What is kept has a bound (boundFromOpenFileLimit) and is ordered by
// identifier, the order in which procfs lists processes: an identifier that a
// walk passes without finding it listed belongs to a process that has ended,
// and its descriptor goes at once.

#include "memory/linux/unique_fd.h"

#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tarvolin {

class KeptNames {
public:
    // Keeps at most `bound` descriptors; 0 reads every name afresh.
    explicit KeptNames(std::size_t bound) : bound_(bound) {}
    KeptNames(const KeptNames&) = delete;
    KeptNames& operator=(const KeptNames&) = delete;

    // What this process can afford: its open-file limit less the descriptors
    // left for the rest of the program, and no more than 4096. Raises the soft
    // limit toward the hard one as far as that needs; nothing in the program
    // waits on descriptors with select(), so high numbers do no harm.
    static std::size_t boundFromOpenFileLimit();

    [[nodiscard]] std::size_t bound() const noexcept { return bound_; }
    // Descriptors kept now.
    [[nodiscard]] std::size_t size() const noexcept { return count_; }

    // For when the process has run out of descriptors: lets one kept
    // descriptor go and keeps fewer from then on. False when none was let go.
    bool makeRoom() noexcept;

    // One walk of a directory in the order it lists its entries. Only one walk
    // at a time goes through the kept descriptors; one that starts meanwhile
    // reads every name afresh.
    class Walk {
    public:
        Walk(KeptNames& names, int dir);
        ~Walk();
        Walk(const Walk&) = delete;
        Walk& operator=(const Walk&) = delete;

        // The name of the listed process `pid`, whose entry in the directory
        // is `entry`, without its newline; false when it has none any more.
        bool read(std::uint32_t pid, const char* entry, std::string& name);
        // The directory listed no more entries: whatever was kept beyond the
        // last one has ended.
        void listEnded() noexcept { listEnded_ = true; }

    private:
        UniqueFd openAfresh(const char* entry);

        KeptNames* names_ = nullptr; // null: every name afresh
        int dir_;
        std::size_t reached_ = 0; // kept descriptors before this one were passed
        std::uint32_t lastPid_ = 0;
        bool listEnded_ = false;
    };

private:
    struct Kept {
        std::uint32_t pid;
        UniqueFd fd;
    };

    bool isKernelList(int dir);
    void keep(std::uint32_t pid, UniqueFd fd);
    void release(Kept& kept) noexcept;
    bool giveBackOne() noexcept;
    void finishWalk(std::size_t reached, bool listEnded);

    std::vector<Kept> kept_;  // by identifier, ascending; released ones until the walk ends
    std::vector<Kept> added_; // opened by the walk under way, in its order
    std::size_t count_ = 0;
    std::size_t bound_;
    dev_t device_ = 0;
    bool deviceKnown_ = false;
    bool kernelList_ = false;
    std::atomic<bool> walking_{false};
};

} // namespace tarvolin
