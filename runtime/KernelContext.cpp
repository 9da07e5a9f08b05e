#include "runtime/KernelContext.h"

KernelContext g_KernelContext;
