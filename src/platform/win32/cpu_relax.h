// The pause of a spin-wait: tells the CPU that the loop waits for another one, which saves power
// and lets a sibling hyper-thread run.
#pragma once

namespace win32 {

inline void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

}  // namespace win32
