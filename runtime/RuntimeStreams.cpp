#include "runtime/RuntimeStreams.h"

#include "library/TStreamableTypes.h"
#include "runtime/TDN.h"

void registerRuntimeStreams() {
  registerLibraryStreams();
  registerStreamable<TDN>("TDN");
  registerStreamable<TDNCol>("TDNCol");
}
