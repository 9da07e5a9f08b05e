#pragma once
// The project commands as the window runs them, without the window: Save
// Project (file dialog, "Project Description", SaveEnvironment), Load
// Project (file dialog, LoadEnvironment) and the recent projects, with the
// last project folder, the project path and the recent list they keep.
#include <string>

#include "shell/StateFiles.h"

class MenuModel;

inline constexpr const char* kProjectFilter = "Project Files (*.PRJ)|*.PRJ|All Files (*.*)|*.*|";

struct ProjectShellState {
  MenuModel& menu;
  LastFolders& folders;
  std::string& projectPath;  // the project last saved or loaded
};

// Save Project (does nothing without a group). True when a file was written.
bool RunSaveProject(ProjectShellState state);
// Load Project through the open dialog. True when a project loaded.
bool RunLoadProject(ProjectShellState state);
// A recent project (n = 1 … 4): loaded by name, then moved to the front.
bool RunRecentProject(ProjectShellState state, int n);
// Loads `path` and on success does what the command does after its dialog:
// the path in the panel's file field, "Load project file : %s !", the three
// log lines, the path at the front of the recent projects. `announce`
// false leaves out the message box (the last-status file at start-up).
bool LoadProjectAndReport(ProjectShellState state, const std::string& path, bool announce = true);
