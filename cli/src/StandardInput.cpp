#include "StandardInput.h"

#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdint>
#include <mutex>
#include <utility>

namespace veilbrook::cli {

namespace {

// The mapping being read, for the handler below: a bus error inside it is a
// page the file no longer holds. Set before the handler is installed and
// cleared after it is taken away.
std::atomic<std::uintptr_t> guardedFrom { 0 };
std::atomic<std::uintptr_t> guardedTo { 0 };
std::atomic<bool> pageLost { false };
std::uintptr_t pageBytes = 4096;
struct sigaction before { };
std::mutex guarding;

// Maps zeros over the page the file lost, so the read goes on, and notes it.
// A bus error anywhere else is left to the handler that was there before: it
// is put back, and the fault, met again on return, goes to it.
extern "C" void busError(int, siginfo_t* info, void*)
{
    const auto at = reinterpret_cast<std::uintptr_t>(info->si_addr);
    if (info->si_code == BUS_ADRERR && at >= guardedFrom.load() && at < guardedTo.load()) {
        void* const page = reinterpret_cast<void*>(at & ~(pageBytes - 1));
        if (::mmap(page, pageBytes, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) != MAP_FAILED) {
            pageLost.store(true);
            return;
        }
    }
    ::sigaction(SIGBUS, &before, nullptr);
}

} // namespace

std::optional<MappedInput> MappedInput::map(int fd, off_t offset, qsizetype size)
{
    const long page = ::sysconf(_SC_PAGESIZE);
    if (size <= 0 || offset < 0 || page <= 0)
        return std::nullopt;
    // A mapping starts at a page: the bytes start that far into it.
    const off_t lead = offset % page;
    const auto mappingSize = static_cast<std::size_t>(size) + static_cast<std::size_t>(lead);
    void* const mapping = ::mmap(nullptr, mappingSize, PROT_READ, MAP_PRIVATE, fd, offset - lead);
    if (mapping == MAP_FAILED)
        return std::nullopt;
    return MappedInput(mapping, mappingSize, static_cast<const char*>(mapping) + lead, size);
}

MappedInput::MappedInput(void* mapping, std::size_t mappingSize, const char* data, qsizetype size)
    : m_mapping(mapping)
    , m_mappingSize(mappingSize)
    , m_data(data)
    , m_size(size)
{
}

MappedInput::MappedInput(MappedInput&& other) noexcept
    : m_mapping(std::exchange(other.m_mapping, nullptr))
    , m_mappingSize(std::exchange(other.m_mappingSize, 0))
    , m_data(std::exchange(other.m_data, nullptr))
    , m_size(std::exchange(other.m_size, 0))
{
}

MappedInput::~MappedInput()
{
    if (m_mapping)
        ::munmap(m_mapping, m_mappingSize);
}

bool MappedInput::readWhole(const std::function<void()>& read) const
{
    const std::lock_guard lock(guarding);
    pageBytes = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    guardedFrom.store(reinterpret_cast<std::uintptr_t>(m_mapping));
    guardedTo.store(reinterpret_cast<std::uintptr_t>(m_mapping) + m_mappingSize);
    pageLost.store(false);
    struct sigaction action { };
    action.sa_sigaction = busError;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    if (::sigaction(SIGBUS, &action, &before) != 0)
        return false;
    struct Restore {
        ~Restore()
        {
            ::sigaction(SIGBUS, &before, nullptr);
            guardedFrom.store(0);
            guardedTo.store(0);
        }
    } restore;
    read();
    return !pageLost.load();
}

} // namespace veilbrook::cli
