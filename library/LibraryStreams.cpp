#include "library/TCollection.h"
#include "library/TStreamableTypes.h"

void registerLibraryStreams() {
  registerStreamable<TResourceCollection>("TResourceCollection");
}
