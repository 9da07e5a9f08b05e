#pragma once
// The module scan run before every device command and after Module
// Options: which modules are present, which of them take part, and which
// one is the master.

// Reads the status of the eight modules (module 7 down to 0; a present
// module answers 9 in the low nibble), limits the active set to the present
// modules, moves the master to the lowest present module when its own slot
// is empty, and sets the masks, roles, LEDs and the system panel from the
// result. False when no group exists or a status read or LED write failed;
// a failed status read leaves the master and the active set as they were.
bool ScanModules();
