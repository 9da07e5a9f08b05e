#include "engine/MainBuffer.h"

std::unique_ptr<TBuffer> g_MainBuffer;
