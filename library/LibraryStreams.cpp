#include "library/TStreamableTypes.h"

void registerLibraryStreams() {}
