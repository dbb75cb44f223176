// The Windows names of the file calls over the POSIX stand-in, with one read
// made to fail or come short on demand. Test state is process-wide and the
// fault tests are single-threaded.
#include "platform/posix_file.h"
#include "tests/support/faulty_file.h"

namespace opx::test {
namespace {

struct FaultPlan {
  ReadFault fault = ReadFault::kNone;
  int read_number = 0;
  int reads_made = 0;
};

FaultPlan& Plan() {
  static FaultPlan plan;
  return plan;
}

}  // namespace

void ArmReadFault(ReadFault fault, int read_number) { Plan() = {fault, read_number, 0}; }
int ReadsMade() { return Plan().reads_made; }

}  // namespace opx::test

HANDLE CreateFileA(const char* name, DWORD, DWORD, void*, DWORD, DWORD, HANDLE) {
  return opx::posix::OpenForReading(name);
}

BOOL ReadFile(HANDLE file, void* buffer, DWORD count, DWORD* bytes_read, void*) {
  auto& plan = opx::test::Plan();
  const bool chosen = ++plan.reads_made == plan.read_number;
  if (chosen && plan.fault == opx::test::ReadFault::kFail) {
    *bytes_read = 0;
    return FALSE;
  }
  if (chosen && plan.fault == opx::test::ReadFault::kShorten) count /= 2;
  return opx::posix::Read(file, buffer, count, bytes_read);
}

DWORD SetFilePointer(HANDLE file, LONG distance, LONG* distance_high, DWORD method) {
  return opx::posix::Seek(file, distance, distance_high, method);
}

BOOL CloseHandle(HANDLE file) { return opx::posix::Close(file); }
