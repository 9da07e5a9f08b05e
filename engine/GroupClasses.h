#pragma once
// The one place where the built group classes join the group factory.
// Programs and tests call it once at start (repeated calls are harmless).
void RegisterBuiltGroupClasses();
