/*
 * Serves a tiny FUSE file system from a forked child so that requests to it can hang on demand.
 * The constructor opens the device, mounts it, creates a shared counter and a socket pair, then
 * forks; the child answers the kernel's requests in a loop and parks those that must stall. The
 * counter lets the parent see how many are parked, and one-byte commands over the socket make the
 * child fail them. The destructor detaches the mount first, then ends the child and reaps it.
 */
#include "support/StallingFolder.h"

#include <cerrno>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <linux/fuse.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kolvar::testing
{
namespace
{
    constexpr std::uint64_t fileNode = 2;
    constexpr std::uint32_t maximumWrite = 128 * 1024;

    fuse_attr attributes (std::uint64_t node, juce::int64 size)
    {
        fuse_attr attr {};
        attr.ino = node;
        attr.nlink = node == FUSE_ROOT_ID ? 2 : 1;
        attr.mode = node == FUSE_ROOT_ID ? (S_IFDIR | 0755) : (S_IFREG | 0644);
        attr.size = node == FUSE_ROOT_ID ? 0 : static_cast<std::uint64_t> (size);
        attr.blksize = 4096;
        // Rounded up to whole 512-byte units: the default 100000 bytes give 100511 / 512 = 196
        // blocks.
        attr.blocks = (attr.size + 511) / 512;
        return attr;
    }

} // namespace

namespace
{
    // The server's loop, in the child process: system calls and fixed buffers only (the child of
    // a process with threads may not allocate).
    [[noreturn]] void serve (int device, int control, const char* name, juce::int64 size, bool hangAll, std::atomic<int>* waiting)
    {
        // Leaves 16384 bytes beyond the largest write for the request headers; the kernel refuses
        // a read into a buffer that could not hold a full write request.
        static char buffer[maximumWrite + 16384];
        static char out[8192];
        static std::uint64_t pending[256];
        int pendingCount = 0;
        bool releasing = false;
        const auto nameLength = std::strlen (name);

        // Header and payload go out in a single write, because the FUSE device takes each write as
        // one complete reply whose length must equal len. The payload may be at most 8192 bytes,
        // and errors are negative errno values.
        const auto reply = [device] (std::uint64_t unique, int error, const void* payload = nullptr, size_t bytes = 0)
        {
            static char message[8192 + sizeof (fuse_out_header)];
            auto* header = reinterpret_cast<fuse_out_header*> (message);
            header->len = static_cast<std::uint32_t> (sizeof (fuse_out_header) + bytes);
            header->error = error;
            header->unique = unique;
            if (bytes > 0)
                std::memcpy (message + sizeof (fuse_out_header), payload, bytes);
            [[maybe_unused]] const auto written = ::write (device, message, header->len);
        };
        // Keeps only the request's id: the kernel leaves the caller blocked until a reply with
        // that id arrives. Once released, or with all 256 slots taken, the request fails at once
        // instead.
        const auto park = [&] (std::uint64_t unique)
        {
            if (releasing || pendingCount == 256)
                reply (unique, -EIO);
            else
            {
                pending[pendingCount++] = unique;
                ++*waiting;
            }
        };
        const auto releaseAll = [&]
        {
            // Never cleared again, so a request that would be parked later fails straight away.
            // The counter drops only after each reply is written, so the parent does not see zero
            // before the parked requests were answered.
            releasing = true;
            for (int p = 0; p < pendingCount; ++p)
            {
                reply (pending[p], -EIO);
                --*waiting;
            }
            pendingCount = 0;
        };

        for (;;)
        {
            pollfd ready[2] { { device, POLLIN, 0 }, { control, POLLIN, 0 } };
            if (poll (ready, 2, -1) <= 0)
                continue;
            // Commands are handled before requests, so a release already takes effect for a
            // request that became readable in the same poll.
            if (ready[1].revents != 0)
            {
                char command = 'e';
                // A closed socket reads as 0 bytes and ends the server just as 'e' does; another
                // byte only releases. Either way the parked requests are answered first.
                if (::read (control, &command, 1) != 1 || command == 'e')
                {
                    releaseAll();
                    _exit (0);
                }
                releaseAll();
                continue;
            }
            const auto got = ::read (device, buffer, sizeof (buffer));
            if (got < static_cast<ssize_t> (sizeof (fuse_in_header)))
            {
                // ENOENT means the request was withdrawn before it could be read, so the loop
                // carries on, as it does after an interrupted read.
                if (got < 0 && (errno == EINTR || errno == EAGAIN || errno == ENOENT))
                    continue;
                _exit (0);   // unmounted
            }
            const auto& in = *reinterpret_cast<const fuse_in_header*> (buffer);
            const char* body = buffer + sizeof (fuse_in_header);
            // The kernel expects no reply to these, so parking them would use up slots and count
            // requests that no caller is waiting for.
            const bool answerless = in.opcode == FUSE_FORGET || in.opcode == FUSE_BATCH_FORGET || in.opcode == FUSE_INTERRUPT;
            // FUSE_INIT is answered even when everything hangs: the kernel holds other requests
            // back until this handshake is done, so none would arrive to be parked and counted.
            if (hangAll && in.opcode != FUSE_INIT && ! answerless)
            {
                park (in.unique);
                continue;
            }

            switch (in.opcode)
            {
                case FUSE_INIT:
                {
                    const auto& init = *reinterpret_cast<const fuse_init_in*> (body);
                    fuse_init_out init_out {};
                    init_out.major = FUSE_KERNEL_VERSION;
                    // The lower minor version wins, so neither side relies on something the other
                    // lacks: a kernel offering 31 to headers at 38 gets 31.
                    init_out.minor = std::min<std::uint32_t> (init.minor, FUSE_KERNEL_MINOR_VERSION);
                    init_out.max_readahead = init.max_readahead;
                    init_out.max_background = 16;
                    init_out.congestion_threshold = 12;
                    init_out.max_write = maximumWrite;
                    init_out.time_gran = 1;
                    reply (in.unique, 0, &init_out, sizeof (init_out));
                    break;
                }
                case FUSE_LOOKUP:
                {
                    if (in.nodeid != FUSE_ROOT_ID || std::strcmp (body, name) != 0)
                    {
                        reply (in.unique, -ENOENT);
                        break;
                    }
                    // The validity times stay zero, so the kernel does not rely on a cached name
                    // or attributes and asks again on later looks.
                    fuse_entry_out entry {};
                    entry.nodeid = fileNode;
                    entry.attr = attributes (fileNode, size);
                    reply (in.unique, 0, &entry, sizeof (entry));
                    break;
                }
                case FUSE_GETATTR:
                {
                    fuse_attr_out attr {};
                    attr.attr = attributes (in.nodeid, size);
                    reply (in.unique, 0, &attr, sizeof (attr));
                    break;
                }
                case FUSE_OPEN:
                case FUSE_OPENDIR:
                {
                    fuse_open_out open_out {};
                    // Direct I/O bypasses the page cache, so reads of the file reach the server
                    // instead of being met from cached pages.
                    open_out.open_flags = in.opcode == FUSE_OPEN ? FOPEN_DIRECT_IO : 0;
                    reply (in.unique, 0, &open_out, sizeof (open_out));
                    break;
                }
                case FUSE_READDIR:
                {
                    const auto& request = *reinterpret_cast<const fuse_read_in*> (body);
                    size_t used = 0;
                    const auto add = [&] (std::uint64_t node, std::uint64_t offset, const char* entryName, size_t length, std::uint32_t type)
                    {
                        // Entries are padded to 8-byte boundaries: "." needs 24 + 1 = 25 bytes and
                        // takes 32. Clearing them first keeps bytes of an earlier listing out of
                        // the padding.
                        const auto bytes = FUSE_DIRENT_ALIGN (FUSE_NAME_OFFSET + length);
                        std::memset (out + used, 0, bytes);
                        auto* entry = reinterpret_cast<fuse_dirent*> (out + used);
                        entry->ino = node;
                        entry->off = offset;
                        entry->namelen = static_cast<std::uint32_t> (length);
                        entry->type = type;
                        std::memcpy (entry->name, entryName, length);
                        used += bytes;
                    };
                    // The offset is the `off` value of the last entry the kernel has taken. A
                    // first call with 0 gets all three entries; a call with 3 gets an empty reply,
                    // which ends the listing. Shifting the mode by 12 gives the entry type: 4 for
                    // a directory, 8 for a regular file.
                    if (request.offset < 1)
                        add (FUSE_ROOT_ID, 1, ".", 1, S_IFDIR >> 12);
                    if (request.offset < 2)
                        add (FUSE_ROOT_ID, 2, "..", 2, S_IFDIR >> 12);
                    if (request.offset < 3)
                        add (fileNode, 3, name, nameLength, S_IFREG >> 12);
                    reply (in.unique, 0, out, std::min<size_t> (used, request.size));
                    break;
                }
                // Parked in both modes; file contents are never sent, so a reader either waits or
                // gets an error.
                case FUSE_READ:
                    park (in.unique);
                    break;
                case FUSE_FORGET:
                case FUSE_BATCH_FORGET:
                case FUSE_INTERRUPT:
                    break;   // no answer; an interrupted read still waits, as on a hung share
                case FUSE_RELEASE:
                case FUSE_RELEASEDIR:
                case FUSE_FLUSH:
                    reply (in.unique, 0);
                    break;
                default:
                    // ENOSYS marks an operation as not offered, so with Hang::reads a write, for
                    // example, fails instead of hanging.
                    reply (in.unique, -ENOSYS);
                    break;
            }
        }
    }
} // namespace

StallingFolder::StallingFolder (const juce::File& folder, const juce::String& name, juce::int64 size, Hang hang)
    : where (folder), fileName (name)
{
    folder.createDirectory();
    const int device = ::open ("/dev/fuse", O_RDWR | O_CLOEXEC);
    if (device < 0)
    {
        problem = "no /dev/fuse: " + juce::String (std::strerror (errno));
        return;
    }
    // The kernel reads rootmode as octal: 40000 is the directory type. Without allow_other, only
    // the user named here may use the mount.
    const auto options = "fd=" + juce::String (device) + ",rootmode=40000,user_id=" + juce::String (getuid())
                       + ",group_id=" + juce::String (getgid());
    if (::mount ("kolvar-stall", folder.getFullPathName().toRawUTF8(), "fuse", MS_NOSUID | MS_NODEV, options.toRawUTF8()) != 0)
    {
        problem = "cannot mount a FUSE folder: " + juce::String (std::strerror (errno));
        ::close (device);
        return;
    }

    // Has to be a shared mapping made before the fork; in private memory the child would count in
    // its own copy and the parent would keep reading 0.
    auto* shared = mmap (nullptr, sizeof (std::atomic<int>), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    int pipeEnds[2] { -1, -1 };
    if (shared == MAP_FAILED || socketpair (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pipeEnds) != 0)
    {
        problem = "no shared memory or pipe for the server";
        umount2 (folder.getFullPathName().toRawUTF8(), MNT_DETACH);
        ::close (device);
        return;
    }
    waiting = new (shared) std::atomic<int> (0);
    // Converted before the fork, because the child may not allocate.
    const std::string fileNameCopy = name.toStdString();
    const auto parent = getpid();
    const auto child = fork();
    if (child == 0)
    {
        // Dies with the test process; its device closes, and every waiting read fails.
        prctl (PR_SET_PDEATHSIG, SIGKILL);
        // Had the parent died before prctl took effect, the death signal would never come; a
        // changed parent id reveals that case.
        if (getppid() != parent)
            _exit (0);
        ::close (pipeEnds[1]);
        // The parent's socket end is closed by now: a copy held here would keep the server from
        // ever seeing end of file when the parent closes its own.
        serve (device, pipeEnds[0], fileNameCopy.c_str(), size, hang == Hang::everything, waiting);
    }
    ::close (pipeEnds[0]);
    ::close (device);   // the server holds the only one: when it ends, the file system fails
    if (child < 0)
    {
        problem = "cannot start the server";
        umount2 (folder.getFullPathName().toRawUTF8(), MNT_DETACH);
        ::close (pipeEnds[1]);
        return;
    }
    // Set only after every step has succeeded; a negative value makes the destructor and release()
    // do nothing.
    server = child;
    control = pipeEnds[1];
}

StallingFolder::~StallingFolder()
{
    if (server < 0)
        return;
    // A lazy unmount works even while readers hold the file open, where a plain one would fail as
    // busy. Doing it first keeps new path lookups away from the ending server.
    umount2 (where.getFullPathName().toRawUTF8(), MNT_DETACH);
    const char end = 'e';
    // Without MSG_NOSIGNAL, writing to a server that is gone would raise SIGPIPE and by default
    // end the test process.
    [[maybe_unused]] const auto sent = ::send (control, &end, 1, MSG_NOSIGNAL);   // it may have ended already
    int status = 0;
    // Returns once the child has exited, by which time its device is closed and no read can still
    // be waiting on it.
    waitpid (server, &status, 0);
    ::close (control);
    munmap (waiting, sizeof (std::atomic<int>));
}

bool StallingFolder::waitForReads (int count, int milliseconds) const
{
    // Counts sleeps, not clock time, so the wait can run longer than asked: 12 ms allows three
    // sleeps of 5 ms.
    for (int waited = 0; waited < milliseconds && waitingReads() < count; waited += 5)
        juce::Thread::sleep (5);
    return waitingReads() >= count;
}

void StallingFolder::release()
{
    if (server < 0)
        return;
    const char command = 'r';
    [[maybe_unused]] const auto sent = ::send (control, &command, 1, MSG_NOSIGNAL);
    // The server acts on the command in its own time, so this waits for the counter to reach zero,
    // giving up after about five seconds.
    for (int waited = 0; waited < 5000 && waitingReads() > 0; waited += 5)
        juce::Thread::sleep (5);
}
} // namespace kolvar::testing
