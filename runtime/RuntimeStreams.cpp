#include "runtime/RuntimeStreams.h"

#include "library/TStreamableTypes.h"
#include "runtime/TDN.h"
#include "runtime/TKernel.h"

void registerRuntimeStreams() {
  registerLibraryStreams();
  registerStreamable<TDN>("TDN");
  registerStreamable<TDNCol>("TDNCol");
  // The kernel before anyone registers the header-only stand-in.
  registerKernelStream();
}
