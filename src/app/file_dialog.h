#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "launch/build_choice.h"
#include "platform/result.h"

class QFileDialog;
class QPalette;

namespace vx {

// What an open-file dialog for one existing file is asked: its start folder and its filters
// (none: every file).
struct FileDialogRequest {
    std::string start_folder;
    std::vector<FileFilter> filters;
};

// Shows the dialog and waits for the user: the chosen path, nullopt when the user cancelled,
// an error when the dialog failed. Runs on the UI thread.
using FileDialog = std::function<Result<std::optional<std::string>>(const FileDialogRequest&)>;

// The dialog the choosers open. Until the program sets one, every dialog is cancelled at once,
// so code that never meant to open a dialog (tests) cannot hang on one. UI thread only.
void set_file_dialog(FileDialog dialog);
Result<std::optional<std::string>> open_file_dialog(const FileDialogRequest& request);

// Qt's open-file dialog, in the given palette (the window's, so it does not stand out light over
// the dark window).
Result<std::optional<std::string>> qt_file_dialog(const FileDialogRequest& request,
                                                   const QPalette& palette);

// Qt's dialog as qt_file_dialog() sets it up, not yet shown (the screenshot tool shows it).
std::unique_ptr<QFileDialog> make_qt_file_dialog(const FileDialogRequest& request,
                                                 const QPalette& palette);

}  // namespace vx
