#pragma once
// The names of the processes that a walk of /proc passes, read through the
// descriptors of their <pid>/comm kept open from one walk to the next, and the
// list of those processes itself, kept while nothing forks.
//
// Opening <pid>/comm costs a path lookup and a new open file: with its read and
// close, 6 to 9 µs a name. A pread on a descriptor kept from the last walk
// costs about 1 µs (docs/performance.md). That read gives the name the process
// has at that moment (a rename or an exec shows at once), and it fails once the
// process has ended, even when its identifier has gone to another process
// since; that one's name is then read afresh. So every name a walk sees is the
// one a fresh open would show at that moment. This holds for the kernel's own
// list (procfs, unless mounted with hidepid=1): in any other folder every name
// is read afresh.
//
// What is kept has a bound (boundFromOpenFileLimit) and is ordered by
// identifier, the order in which procfs lists processes: an identifier that a
// walk passes without finding it listed belongs to a process that has ended,
// and its descriptor goes at once.
//
// The list itself is kept as well, up to the same bound. Listing /proc costs
// the kernel about half a microsecond an entry, and a process can only join
// the list by a fork, which /proc/stat counts ("processes", every fork since
// boot, in the same step that lists the new process). That count never comes
// back to an old value, unlike the identifier counters (clone3's set_tid starts
// a process under a chosen identifier without moving them) or the count of
// processes (another one's exit makes up for it). So while it has not moved
// since the kept list was read, that list is the one /proc would give, less
// the processes that have ended since, and those fail their read just as they
// would in a fresh walk: only the names are read again. This holds where
// procfs lists every process (no hidepid). Reading /proc/stat costs about what
// listing 64 entries does, so shorter lists are listed afresh.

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
    // Walks that took the kept list instead of listing the directory from its start.
    [[nodiscard]] std::size_t walksOnKeptList() const noexcept { return walksOnKeptList_; }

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

        enum class Next {
            kept, // the next identifier of the kept list
            list, // read the directory's entries from listFrom() on
            end,  // the list ends here
        };
        Next next(std::uint32_t& pid);
        // Where the directory's entries are to be read from: 0, or the
        // directory offset after the kept list.
        [[nodiscard]] off_t listFrom() const noexcept;
        // An entry the directory listed; `after` is its offset after the entry.
        void listed(std::uint32_t pid, off_t after);
        // The directory listed no more entries: whatever was kept beyond the
        // last one has ended.
        void listEnded() noexcept;

        // The name of the listed process `pid` without its newline; false
        // when it has none any more.
        bool read(std::uint32_t pid, std::string& name);

    private:
        UniqueFd openAfresh(std::uint32_t pid);

        KeptNames* names_ = nullptr; // null: every name afresh
        int dir_;
        std::size_t reached_ = 0; // kept descriptors before this one were passed
        std::uint32_t lastPid_ = 0;
        bool listEnded_ = false;
        bool onKeptList_ = false;    // taking the identifiers from the kept list
        std::size_t keptListed_ = 0; // of which this many were taken
        bool recording_ = false;     // adding what the directory lists to the kept list
    };

private:
    struct Kept {
        std::uint32_t pid;
        UniqueFd fd;
    };

    // The processes of the list, in its order, as of `forks` forks since boot.
    struct List {
        std::vector<std::uint32_t> pids; // at most bound_
        off_t after = 0;                 // the directory's offset after the last of them
        bool complete = false;           // the directory listed nothing after them
        bool valid = false;              // the count was read, and no read failed since
        std::uint64_t forks = 0;
    };

    bool isKernelList(int dir);
    bool readForks(int dir, std::uint64_t& forks);
    bool startWalk(int dir); // true: the kept list holds
    void keep(std::uint32_t pid, UniqueFd fd);
    void release(Kept& kept) noexcept;
    bool giveBackOne() noexcept;
    void finishWalk(std::size_t reached, bool listEnded);

    std::vector<Kept> kept_;  // by identifier, ascending; released ones until the walk ends
    std::vector<Kept> added_; // opened by the walk under way, in its order
    std::size_t count_ = 0;
    std::size_t bound_;
    List list_;
    std::size_t walksOnKeptList_ = 0;
    UniqueFd forkCount_;         // <list>/stat, once a list is long enough to keep
    std::vector<char> forkText_; // what it reads into
    dev_t device_ = 0;
    bool deviceKnown_ = false;
    bool kernelList_ = false;
    bool everyProcessListed_ = false;
    std::atomic<bool> walking_{false};
};

} // namespace tarvolin
