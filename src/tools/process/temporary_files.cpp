#include "tools/process/temporary_files.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <new>

#if defined(_WIN32)
#include <io.h>

#include "platform/win32.h"
#include "platform/windows_text.h"
#else
#include <signal.h>
#include <time.h>
#include <unistd.h>
#endif

namespace opx::tool {
namespace {

// Names as the system's removing call takes them, made before the signal.
#if defined(_WIN32)
using SystemChar = wchar_t;
#else
using SystemChar = char;
#endif

// Every thread of a batch writes one output at a time, and -j allows 4096.
constexpr std::size_t kSlots = 4096 + 64;

// With the request flag (interrupt.cpp), the tool's only mutable globals:
// a handler can be handed nothing. A slot holds a listed name, nothing, or
// kClosed once the handler has passed it; the handler takes what it finds,
// so a name is freed only by an owner that takes it back first.
const SystemChar kClosedMark = 0;
const SystemChar* const kClosed = &kClosedMark;
std::atomic<const SystemChar*> listed[kSlots];
// Creations under way: the handler waits for them, so that a file created
// just after it passed is removed by its creator before the process ends.
std::atomic<int> creating{0};
static_assert(std::atomic<const SystemChar*>::is_always_lock_free && std::atomic<int>::is_always_lock_free);

void RemoveFile(const SystemChar* name) {
#if defined(_WIN32)
  DeleteFileW(name);
#else
  unlink(name);
#endif
}

void CloseDescriptor(int fd) {
#if defined(_WIN32)
  _close(fd);
#else
  close(fd);
#endif
}

SystemChar* SystemCopy(const std::string& name) {
#if defined(_WIN32)
  const std::wstring wide = WideFromUtf8(name);
#else
  const std::string& wide = name;
#endif
  SystemChar* copy = new (std::nothrow) SystemChar[wide.size() + 1];
  if (copy != nullptr) std::memcpy(copy, wide.c_str(), (wide.size() + 1) * sizeof(SystemChar));
  return copy;
}

// While a thread creates a file, a request is not handled on that thread,
// which the handler would otherwise wait for.
class RequestsHeldBack {
 public:
#if defined(_WIN32)
  RequestsHeldBack() = default;
#else
  RequestsHeldBack() {
    sigset_t requests;
    sigemptyset(&requests);
    sigaddset(&requests, SIGINT);
    sigaddset(&requests, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &requests, &previous_);
  }
  ~RequestsHeldBack() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }

 private:
  sigset_t previous_;
#endif
};

}  // namespace

int ListedTemporaryFile::Create(const std::string& name, CreateCall create) {
  Unlist();
  SystemChar* const copy = SystemCopy(name);
  if (copy == nullptr) {
    errno = ENOMEM;
    return -1;
  }
  [[maybe_unused]] const RequestsHeldBack held_back;
  creating.fetch_add(1);
  bool closed = false;
  for (std::size_t i = 0; i < kSlots && !listed_; ++i) {
    const SystemChar* expected = nullptr;
    if (listed[i].compare_exchange_strong(expected, copy)) {
      slot_ = i;
      listed_ = true;
    } else if (expected == kClosed) {
      closed = true;
    }
  }
  if (!listed_) {
    creating.fetch_sub(1);
    delete[] copy;
    errno = closed ? EINTR : EMFILE;
    return -1;
  }
  int fd = create(name.c_str());
  const int error = errno;
  if (listed[slot_].load() != copy) {
    // The handler has taken the name, maybe before the file was there.
    if (fd >= 0) {
      CloseDescriptor(fd);
      RemoveFile(copy);
    }
    listed_ = false;
    creating.fetch_sub(1);
    errno = EINTR;
    return -1;
  }
  creating.fetch_sub(1);
  if (fd < 0) Unlist();
  errno = error;
  return fd;
}

void ListedTemporaryFile::Unlist() {
  if (!listed_) return;
  listed_ = false;
  const SystemChar* name = listed[slot_].load();
  if (name != kClosed && listed[slot_].compare_exchange_strong(name, nullptr)) delete[] name;
}

void RemoveListedTemporaryFiles() {
  for (std::atomic<const SystemChar*>& slot : listed) {
    const SystemChar* name = slot.exchange(kClosed);
    if (name != nullptr && name != kClosed) RemoveFile(name);
  }
  // A creation takes a system call; a second is far more than enough.
  for (int waited = 0; creating.load() != 0 && waited < 1000; ++waited) {
#if defined(_WIN32)
    Sleep(1);
#else
    const timespec millisecond = {0, 1000000};
    nanosleep(&millisecond, nullptr);
#endif
  }
}

}  // namespace opx::tool
