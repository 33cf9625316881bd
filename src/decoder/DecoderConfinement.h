#ifndef PAGEWELL_DECODER_CONFINEMENT_H
#define PAGEWELL_DECODER_CONFINEMENT_H

#include <sys/types.h>

#include <cstdint>
#include <string>

namespace pagewell::decoder {

// The memory the reader may take on top of what it holds once it is set up.
uint64_t MemoryBudget();

// Confines the reader for the rest of its life: it dies with the thread that started it
// (`parent` is that process, checked in case it is already gone), writes no core file, gets
// MemoryBudget() more memory, can gain no privileges, and may then make only the system calls
// decoding needs: no opening of files, no sockets, no new programs or processes. A forbidden
// call fails with EPERM, so a library's stray call fails instead of ending a good decode.
// False, with the step that failed, when the process could not be confined; it must not read
// anything then.
bool ConfineProcess(pid_t parent, std::string& problem);

} // namespace pagewell::decoder

#endif
