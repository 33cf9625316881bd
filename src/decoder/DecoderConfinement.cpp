#include "decoder/DecoderConfinement.h"

#include "core/DecodeProtocol.h"
#include "engine/images/VellocBitmap.h"

#include <fcntl.h>
#include <sched.h>
#include <seccomp.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <limits>
#include <memory>
#include <sstream>

namespace pagewell::decoder {

namespace {

constexpr uint64_t MiB = uint64_t{1} << 20;

// Whatever the engine lets one picture take (24 bits a pixel at most), FreeImage may hold the
// same pixels at up to 64 bits each while it converts them; the margin covers the reader's
// tables, metadata and the reply's pixel file of a smaller picture.
constexpr uint64_t Budget = velloc::TVellocBitmap::MemoryLimit * 8 / 3 + 512 * MiB;

// The figure of one "Name:   1234 kB" line of /proc/self/status, in bytes.
bool StatusFigure(const std::string& name, uint64_t& bytes)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(name + ":", 0) == 0) {
            std::istringstream fields(line.substr(name.size() + 1));
            fields.imbue(std::locale::classic());
            uint64_t kilobytes = 0;
            if (!(fields >> kilobytes)) {
                return false;
            }
            bytes = kilobytes * 1024;
            return true;
        }
    }
    return false;
}

// The limit becomes what the process holds now plus the budget (never more than it was):
// a sanitizer build holds terabytes of shadow mappings from its first instruction, so a fixed
// figure would not fit every build.
bool CapResource(int resource, const std::string& statusName)
{
    uint64_t current = 0;
    rlimit limit = {};
    if (!StatusFigure(statusName, current) || getrlimit(resource, &limit) != 0) {
        return false;
    }
    const rlim_t wanted = current > std::numeric_limits<rlim_t>::max() - Budget
                              ? std::numeric_limits<rlim_t>::max()
                              : static_cast<rlim_t>(current + Budget);
    limit.rlim_cur = std::min(limit.rlim_cur, wanted);
    limit.rlim_max = std::min(limit.rlim_max, wanted);
    return setrlimit(resource, &limit) == 0;
}

struct SeccompRelease
{
    void operator()(void* filter) const { seccomp_release(filter); }
};
using SeccompFilter = std::unique_ptr<void, SeccompRelease>;

bool Allow(const SeccompFilter& filter, int call)
{
    return seccomp_rule_add(filter.get(), SCMP_ACT_ALLOW, call, 0) == 0;
}

// One comparison of a call's argument; libseccomp's SCMP_A* macros leave the second datum out.
scmp_arg_cmp Argument(unsigned index, scmp_compare compare, uint64_t datum, uint64_t second = 0)
{
    return scmp_arg_cmp{index, compare, datum, second};
}

bool AllowWith(const SeccompFilter& filter, int call, std::initializer_list<scmp_arg_cmp> args)
{
    return seccomp_rule_add_array(filter.get(), SCMP_ACT_ALLOW, call,
                                  static_cast<unsigned>(args.size()), args.begin()) == 0;
}

bool LoadFilter()
{
    const SeccompFilter filter(seccomp_init(SCMP_ACT_ERRNO(EPERM)));
    if (!filter) {
        return false;
    }
    bool added = true;
    // Reading the files handed over, and their size.
    for (int call : {SCMP_SYS(read), SCMP_SYS(pread64), SCMP_SYS(readv), SCMP_SYS(lseek),
                     SCMP_SYS(fstat), SCMP_SYS(close), SCMP_SYS(fcntl)}) {
        added = added && Allow(filter, call);
    }
    // fstat is newfstatat on the descriptor with an empty name; a descriptor below 1024 also
    // keeps out AT_FDCWD, which would look a name up from the working folder.
    added = added && AllowWith(filter, SCMP_SYS(newfstatat),
                               {Argument(0, SCMP_CMP_LT, 1024),
                                Argument(3, SCMP_CMP_MASKED_EQ, AT_EMPTY_PATH, AT_EMPTY_PATH)});
    // Memory, none of it executable; and the machine's memory size, which glibc's qsort asks
    // for (libtiff sorts its tag tables).
    for (int call : {SCMP_SYS(munmap), SCMP_SYS(mremap), SCMP_SYS(brk), SCMP_SYS(madvise),
                     SCMP_SYS(memfd_create), SCMP_SYS(ftruncate), SCMP_SYS(sysinfo)}) {
        added = added && Allow(filter, call);
    }
    for (int call : {SCMP_SYS(mmap), SCMP_SYS(mprotect)}) {
        added = added && AllowWith(filter, call, {Argument(2, SCMP_CMP_MASKED_EQ, PROT_EXEC, 0)});
    }
    // The requests and replies, and messages on standard error.
    for (int call : {SCMP_SYS(recvmsg), SCMP_SYS(sendmsg)}) {
        added = added && AllowWith(filter, call, {Argument(0, SCMP_CMP_EQ, decode::ReaderSocket)});
    }
    for (int call : {SCMP_SYS(write), SCMP_SYS(writev)}) {
        added = added && AllowWith(filter, call, {Argument(0, SCMP_CMP_EQ, STDERR_FILENO)});
    }
    // Locks, time, and what abort() needs to raise its signal (and the sanitizers, when built
    // in, to set up their signal stack).
    for (int call :
         {SCMP_SYS(futex), SCMP_SYS(sched_yield), SCMP_SYS(getpid), SCMP_SYS(gettid),
          SCMP_SYS(rt_sigreturn), SCMP_SYS(rt_sigprocmask), SCMP_SYS(rt_sigaction),
          SCMP_SYS(sigaltstack), SCMP_SYS(clock_gettime), SCMP_SYS(clock_nanosleep),
          SCMP_SYS(nanosleep), SCMP_SYS(getrandom), SCMP_SYS(exit), SCMP_SYS(exit_group)}) {
        added = added && Allow(filter, call);
    }
    // Threads of its own, which the HEVC and AV1 decoders start: clone only with CLONE_THREAD,
    // which gives a thread of this process (sharing its memory, its filter and its limits) and
    // never a new process. clone3 hides its flags from the filter; refused as unknown, it makes
    // the C library fall back to clone. The AV1 decoder sizes its thread pool by the process's
    // own CPU set.
    added = added && AllowWith(filter, SCMP_SYS(clone),
                               {Argument(0, SCMP_CMP_MASKED_EQ, CLONE_THREAD, CLONE_THREAD)});
    added =
        added && seccomp_rule_add(filter.get(), SCMP_ACT_ERRNO(ENOSYS), SCMP_SYS(clone3), 0) == 0;
    for (int call : {SCMP_SYS(set_robust_list), SCMP_SYS(rseq)}) {
        added = added && Allow(filter, call);
    }
    // Asked of any thread: pthread_getattr_np asks it of the calling thread by its own id, which
    // a new thread's id never matches in a rule written before it exists. It only tells which
    // CPUs a task may run on.
    added = added && Allow(filter, SCMP_SYS(sched_getaffinity));
    // Signals only to itself: a reader taken over must not end the program that started it.
    added = added && AllowWith(filter, SCMP_SYS(tgkill),
                               {Argument(0, SCMP_CMP_EQ, static_cast<uint64_t>(getpid()))});
    return added && seccomp_load(filter.get()) == 0;
}

} // namespace

uint64_t MemoryBudget()
{
    return Budget;
}

bool ConfineProcess(pid_t parent, std::string& problem)
{
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || (parent > 0 && getppid() != parent)) {
        problem = "the program that started it is gone";
        return false;
    }
    const rlimit noCore = {0, 0};
    if (setrlimit(RLIMIT_CORE, &noCore) != 0) {
        problem = "core files cannot be turned off";
        return false;
    }
    if (!CapResource(RLIMIT_DATA, "VmData") || !CapResource(RLIMIT_AS, "VmSize")) {
        problem = "its memory cannot be limited";
        return false;
    }
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) {
        problem = "it cannot give up gaining privileges";
        return false;
    }
    if (!LoadFilter()) {
        problem = "its system calls cannot be filtered (seccomp)";
        return false;
    }
    return true;
}

} // namespace pagewell::decoder
