#pragma once
// Registers the stream classes of the runtime (defined names and, with the
// kernel, "TKernel") together with the library's. Programs call it once at
// start; repeated calls are harmless.
void registerRuntimeStreams();
