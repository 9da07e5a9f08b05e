/*
 * Runs the Save Project, Load Project and recent-project commands against the current Ui. They
 * work through the references in ProjectShellState, so a state passed by value still updates the
 * caller's folder, project path and menu. Save and load pick a path, remember it, and hand the
 * file work to SaveEnvironment or LoadEnvironment; LoadProjectAndReport then updates the panel,
 * the log and the recent list.
 */
#include "shell/ProjectCommands.h"

#include <filesystem>

#include "engine/Folders.h"
#include "engine/TProgramableDevGroup.h"
#include "platform/Messages.h"
#include "shell/MenuModel.h"
#include "shell/ProjectDescription.h"
#include "shell/ProjectFile.h"

namespace fs = std::filesystem;

namespace {

// Falls back to the user folder when no project folder is remembered or it is no longer a
// directory; the error_code keeps is_directory from throwing, and a failure counts as not a
// directory.
std::string startFolder(const LastFolders& folders) {
  std::error_code ec;
  if (!folders.project.empty() && fs::is_directory(folders.project, ec)) return folders.project;
  return engine::UserFolder().string();
}

// Stores the chosen file's folder for the next dialog and the file itself as the current project.
void remember(ProjectShellState& s, const std::string& path) {
  s.folders.project = fs::path(path).parent_path().string();
  s.projectPath = path;
}

// The recent list takes its new entry through its scratch slot, which AddRecentProject then files.
void addRecent(ProjectShellState& s, const std::string& path) {
  s.menu.RecentProjects().Scratch() = path;
  s.menu.AddRecentProject();
}

}  // namespace

bool RunSaveProject(ProjectShellState s) {
  if (!g_CurrentGroup) return false;
  platform::Ui* ui = platform::currentUi();
  if (!ui) return false;
  platform::FileDialogRequest request;
  request.save = true;
  request.title = "Save A Project File";
  request.filter = kProjectFilter;
  request.folder = startFolder(s.folders);
  std::optional<std::string> chosen = ui->chooseFile(request);
  if (!chosen) return false;
  // The default extension.
  if (fs::path(*chosen).extension().empty()) *chosen += ".PRJ";
  // The path is remembered as soon as it is chosen, so cancelling the description dialog or a
  // failed save still moves the next dialog to this folder.
  remember(s, *chosen);
  ProjectDescriptionModel dialog;
  dialog.fileName = *chosen;
  // Overwriting an existing project proposes its stored description and author.
  if (auto old = project::ReadDescription(*chosen)) {
    dialog.description = old->first;
    dialog.author = old->second;
  }
  if (!ui->runDialog(dialog)) return false;
  if (!SaveEnvironment(*chosen, dialog.description, dialog.author)) return false;
  LogMessage(1, "Save environment to : %s !", chosen->c_str());
  addRecent(s, *chosen);
  return true;
}

bool LoadProjectAndReport(ProjectShellState s, const std::string& path, bool announce) {
  std::string description, author;
  if (!LoadEnvironment(path, &description, &author)) return false;
  if (platform::Ui* ui = platform::currentUi()) {
    ui->setFileText(path);
    ui->setPanelText(platform::PanelText::File, path);
  }
  if (announce) ShowInfo("Load project file : %s !", path.c_str());
  LogMessage(1, "Load project : %s !", path.c_str());
  LogMessage(1, "Description  : %s", description.c_str());
  LogMessage(1, "Author       : %s", author.c_str());
  // Without announce the path is neither shown in a message box nor added to the recent list.
  if (announce) addRecent(s, path);
  return true;
}

bool RunLoadProject(ProjectShellState s) {
  platform::Ui* ui = platform::currentUi();
  if (!ui) return false;
  platform::FileDialogRequest request;
  request.title = "Load A Project File";
  request.filter = kProjectFilter;
  request.folder = startFolder(s.folders);
  request.fileMustExist = true;
  // The open dialog starts on the project last used.
  if (!s.projectPath.empty()) request.folder = fs::path(s.projectPath).parent_path().string();
  const std::optional<std::string> chosen = ui->chooseFile(request);
  if (!chosen) return false;
  remember(s, *chosen);
  return LoadProjectAndReport(s, *chosen);
}

bool RunRecentProject(ProjectShellState s, int n) {
  // n counts from 1; anything outside 1 to the number shown fails without touching the state.
  if (n < 1 || n > s.menu.RecentProjects().Shown()) return false;
  const std::string path = s.menu.RecentProjects().Entry(n);
  remember(s, path);
  std::string description, author;
  const bool loaded = LoadEnvironment(path, &description, &author);
  if (loaded) {
    if (platform::Ui* ui = platform::currentUi()) {
      ui->setFileText(path);
      ui->setPanelText(platform::PanelText::File, path);
    }
    ShowInfo("Load project file : %s !", path.c_str());
    LogMessage(1, "Load project : %s !", path.c_str());
    LogMessage(1, "Description  : %s", description.c_str());
    LogMessage(1, "Author       : %s", author.c_str());
  }
  // The entry moves to the front whether or not it loaded; entry 1 is already there, so it is left
  // alone.
  if (n > 1) s.menu.MoveRecentProjectToFront(n);
  return loaded;
}
